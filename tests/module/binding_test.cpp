// The host binding through the module's exports: class factory, extension object and
// function enumerator, the unload answer, and running out of module heap while creating
// any of them. Every test ends with all objects released and the module heap empty.
#include <gtest/gtest.h>

#include <limits.h>

#include "tests/module/module_host.h"

namespace {

using namespace tbxtest;

// Walks the module's object chain, from class factory to extension to enumerator to function
// object, and checks the result code, out-pointer and reference count at each step. Objects are
// mostly held in Ref, which releases them at scope end, because the fixture's TearDown expects the
// module to allow its unload. Out-pointers are usually seeded with kUntouched, which tells a call
// that writes null from one that writes nothing. The names in this array stand in the order in
// which Next hands the functions out, and Skip moves along the same positions.
const char* const kFunctionNames[] = {"BMP.Rotate", "BMP.MapToGray", "BMP.Mask", "BMP.Emboss", "BMP.Smoothe"};

// A pointer value that no call may leave behind or write by accident.
void* const kUntouched = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5A5A5A50));

class Binding : public ModuleTest {
 protected:
  // The name of the function the enumerator hands out next ("" when none).
  std::string NextName(ITbXENUMFct* enumerator) {
    // Ref owns the fetched function, so it is released once its name has been read. Each call
    // moves the enumerator on by one, and some tests call this only for that effect.
    Ref<ITbXFunction> function;
    // The seed is neither 0 nor 1, so a Next that forgot to set the count would give "" here.
    ULONG fetched = 99;
    EXPECT_EQ(enumerator->Next(1, function.typed(), &fetched), S_OK);
    return fetched == 1 ? NameOf(function.get()) : std::string();
  }
};

// The class is judged before the interface: the fourth row asks for a supported interface on a
// wrong class and still gets E_FAIL, while a wrong interface on the right class gets
// E_NOINTERFACE.
TEST_F(Binding, GetClassObjectHandsOutTheFactoryForTheModuleClassOnly) {
  struct Case {
    const CLSID* clsid;
    const IID* iid;
    HRESULT expected;
  } cases[] = {
      {&tbx::CLSID_qxTB10BM, &tbx::IID_Unknown, S_OK},
      {&tbx::CLSID_qxTB10BM, &tbx::IID_ClassFactory, S_OK},
      {&tbx::CLSID_qxTB10BM, &tbx::IID_ITbXBase, E_NOINTERFACE},
      {&tbx::IID_ITbXBase, &tbx::IID_ClassFactory, E_FAIL},  // not the module's class: E_FAIL, not class-not-available
      {&tbx::IID_Unknown, &tbx::IID_Unknown, E_FAIL},
  };
  for (const Case& c : cases) {
    void* object = kUntouched;
    EXPECT_EQ(getClassObject(*c.clsid, *c.iid, &object), c.expected);
    if (c.expected == S_OK) {
      ASSERT_NE(object, nullptr);
      // A result of 0 shows that the factory came with exactly one reference, owned by the caller.
      EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u);
    } else {
      // A refused call must overwrite the seed with null, so a host that ignores the result never
      // holds a stale pointer.
      EXPECT_EQ(object, nullptr);
      EXPECT_EQ(LiveBlocks(), 0u) << "a refused factory survived";
    }
  }
}

TEST_F(Binding, FactoryAnswersOnlyUnknownAndClassFactory) {
  Ref<IClassFactory> factory = Factory();
  ASSERT_NE(factory.get(), nullptr);
  void* unknown = nullptr;
  ASSERT_EQ(factory->QueryInterface(tbx::IID_Unknown, &unknown), S_OK);
  // Asking for the base interface yields the same pointer, not a second object, which is why the
  // counts below move on the one factory.
  EXPECT_EQ(unknown, static_cast<void*>(factory.get()));
  EXPECT_EQ(factory->Release(), 1u);  // the reference QueryInterface added
  EXPECT_EQ(factory->AddRef(), 2u);
  EXPECT_EQ(factory->Release(), 1u);
  for (const IID* iid : {&tbx::IID_ITbXBase, &tbx::IID_ITbXENUMFct, &tbx::IID_ITbXFunction}) {
    void* object = kUntouched;
    EXPECT_EQ(factory->QueryInterface(*iid, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
  }
}

// The rows fix the order of the checks. IID_Unknown is refused with E_NOINTERFACE whether or not
// there is an outer object; next, an outer object gives CLASS_E_NOAGGREGATION even for an
// interface that is not offered (last row); only then does the interface itself decide.
TEST_F(Binding, CreateInstanceGivesOnlyTheExtensionAndNeverAggregates) {
  Ref<IClassFactory> factory = Factory();
  ASSERT_NE(factory.get(), nullptr);
  IUnknown* outer = factory.get();  // any non-null object stands for an outer object
  struct Case {
    IUnknown* outer;
    const IID* iid;
    HRESULT expected;
  } cases[] = {
      {nullptr, &tbx::IID_ITbXBase, S_OK},
      {nullptr, &tbx::IID_Unknown, E_NOINTERFACE},
      {outer, &tbx::IID_Unknown, E_NOINTERFACE},
      {outer, &tbx::IID_ITbXBase, CLASS_E_NOAGGREGATION},
      {nullptr, &tbx::IID_ITbXENUMFct, E_NOINTERFACE},
      {outer, &tbx::IID_ITbXFunction, CLASS_E_NOAGGREGATION},
  };
  for (const Case& c : cases) {
    void* object = kUntouched;
    EXPECT_EQ(factory->CreateInstance(c.outer, *c.iid, &object), c.expected);
    if (c.expected == S_OK) {
      ASSERT_NE(object, nullptr);
      EXPECT_EQ(canUnloadNow(), S_FALSE);
      EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u);
    } else {
      EXPECT_EQ(object, nullptr);
    }
    // The factory is still held at this point, so S_OK also shows that only the extension was
    // blocking the unload.
    EXPECT_EQ(canUnloadNow(), S_OK);
  }
}

TEST_F(Binding, UnloadIsRefusedWhileAnExtensionEnumeratorOrFunctionLives) {
  EXPECT_EQ(canUnloadNow(), S_OK);
  Ref<IClassFactory> factory = Factory();
  EXPECT_EQ(canUnloadNow(), S_OK) << "a class factory must not keep the module loaded";

  Ref<ITbXBase> extension;
  ASSERT_EQ(factory->CreateInstance(nullptr, tbx::IID_ITbXBase, extension.out()), S_OK);
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  Ref<ITbXENUMFct> enumerator;
  ASSERT_EQ(extension->QueryInterface(tbx::IID_ITbXENUMFct, enumerator.out()), S_OK);
  // Each parent is released before the next check, so S_FALSE can only come from the one child
  // still alive.
  extension.Reset();
  EXPECT_EQ(canUnloadNow(), S_FALSE) << "enumerator alone";
  Ref<ITbXFunction> function;
  ULONG fetched = 0;
  ASSERT_EQ(enumerator->Next(1, function.typed(), &fetched), S_OK);
  enumerator.Reset();
  EXPECT_EQ(canUnloadNow(), S_FALSE) << "function object alone";
  function.Reset();
  EXPECT_EQ(canUnloadNow(), S_OK);
}

TEST_F(Binding, LockServerCountsAndANegativeCountActsLikeZero) {
  Ref<IClassFactory> factory = Factory();
  // The steps share one running count, so their order matters. Two surplus unlocks take it to -2,
  // and the next two locks only bring it back to 0; the third lock makes it 1 and blocks the
  // unload. The last step returns it to 0, which TearDown needs.
  struct Step {
    BOOL lock;
    HRESULT expected;  // DllCanUnloadNow afterwards
  } steps[] = {
      {TRUE, S_FALSE},  {FALSE, S_OK},                   // 1, 0
      {FALSE, S_OK},    {FALSE, S_OK},  {TRUE, S_OK},   // -1, -2, -1
      {TRUE, S_OK},     {TRUE, S_FALSE}, {FALSE, S_OK},  // 0, 1, 0
  };
  for (const Step& s : steps) {
    EXPECT_EQ(factory->LockServer(s.lock), S_OK);
    EXPECT_EQ(canUnloadNow(), s.expected);
  }
}

TEST_F(Binding, ExtensionHandsOutAFreshEnumeratorForEveryRequest) {
  Ref<ITbXBase> extension = Extension();
  ASSERT_NE(extension.get(), nullptr);
  Ref<ITbXBase> same;
  ASSERT_EQ(extension->QueryInterface(tbx::IID_Unknown, same.out()), S_OK);
  EXPECT_EQ(same.get(), extension.get());
  for (const IID* iid : {&tbx::IID_ClassFactory, &tbx::IID_ITbXFunction, &tbx::IID_ITbAutoReleaseHandle}) {
    void* object = kUntouched;
    EXPECT_EQ(extension->QueryInterface(*iid, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
  }

  Ref<ITbXENUMFct> first, second;
  ASSERT_EQ(extension->QueryInterface(tbx::IID_ITbXENUMFct, first.out()), S_OK);
  // The first enumerator is advanced before the second is opened. If the two shared a position,
  // the second would start at BMP.MapToGray instead of BMP.Rotate.
  EXPECT_EQ(NextName(first.get()), "BMP.Rotate");
  ASSERT_EQ(extension->QueryInterface(tbx::IID_ITbXENUMFct, second.out()), S_OK);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(NextName(second.get()), "BMP.Rotate");
  EXPECT_EQ(NextName(first.get()), "BMP.MapToGray");

  Ref<ITbXENUMFct> self;
  ASSERT_EQ(first->QueryInterface(tbx::IID_Unknown, self.out()), S_OK);
  EXPECT_EQ(self.get(), first.get());
  void* object = kUntouched;
  EXPECT_EQ(first->QueryInterface(tbx::IID_ITbXBase, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

TEST_F(Binding, NextHandsOutTheFiveFunctionsInOrderThenNothing) {
  Ref<ITbXENUMFct> enumerator = Enumerator();
  ASSERT_NE(enumerator.get(), nullptr);
  // Two slots more than there are functions, to show that Next leaves the slots beyond the fetched
  // count alone. These are raw pointers, so the test must release the five itself.
  ITbXFunction* functions[7];
  for (ITbXFunction*& f : functions) f = static_cast<ITbXFunction*>(kUntouched);
  ULONG fetched = 99;
  // A short fetch still returns S_OK, so a caller must go by the count: 7 asked for, 5 delivered.
  ASSERT_EQ(enumerator->Next(7, functions, &fetched), S_OK);
  ASSERT_EQ(fetched, 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(NameOf(functions[i]), kFunctionNames[i]);
  EXPECT_EQ(functions[5], kUntouched);
  EXPECT_EQ(functions[6], kUntouched);

  ITbXFunction* more = static_cast<ITbXFunction*>(kUntouched);
  fetched = 99;
  EXPECT_EQ(enumerator->Next(5, &more, &fetched), S_OK);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(more, kUntouched);

  // A second enumeration creates new, independent objects.
  enumerator->Reset();
  Ref<ITbXFunction> again;
  ASSERT_EQ(enumerator->Next(1, again.typed(), &fetched), S_OK);
  // The first object is still held, so its address cannot have been reused; a different pointer
  // proves a new object.
  EXPECT_NE(again.get(), functions[0]);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(functions[i]->Release(), 0u);
}

TEST_F(Binding, NextOfNothingCreatesNothing) {
  Ref<ITbXENUMFct> enumerator = Enumerator();
  ASSERT_NE(enumerator.get(), nullptr);
  // Taken after the enumerator exists, so that its own block is part of the baseline.
  DWORD before = LiveBlocks();
  ITbXFunction* function = static_cast<ITbXFunction*>(kUntouched);
  ULONG fetched = 99;
  EXPECT_EQ(enumerator->Next(0, &function, &fetched), S_OK);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(function, kUntouched);
  EXPECT_EQ(LiveBlocks(), before);
  EXPECT_EQ(NextName(enumerator.get()), "BMP.Rotate");
}

TEST_F(Binding, SkipMovesAndClampsIntoTheFunctions) {
  // Skip works from the current position and keeps the target within 0 to 4. A target outside that
  // range gives E_FAIL but still moves: from 1, a skip of -3 aims at -2 and lands on 0. After five
  // fetches the position is 5, so even a skip of 0 fails and steps back to 4.
  struct Case {
    ULONG fetchFirst;  // functions taken before the skip
    LONG distance;
    HRESULT expected;
    const char* next;  // what Next hands out afterwards
  } cases[] = {
      {0, 2, S_OK, "BMP.Mask"},
      {0, 4, S_OK, "BMP.Smoothe"},
      {0, 10, E_FAIL, "BMP.Smoothe"},  // clamped to the last function, not to the end
      {1, -3, E_FAIL, "BMP.Rotate"},
      {1, -1, S_OK, "BMP.Rotate"},
      {3, 0, S_OK, "BMP.Emboss"},
      {5, 0, E_FAIL, "BMP.Smoothe"},  // from the end back to the last function
      {4, INT_MAX, E_FAIL, "BMP.Smoothe"},  // no signed overflow near the limits
      {1, INT_MIN, E_FAIL, "BMP.Rotate"},
      {0, INT_MIN, E_FAIL, "BMP.Rotate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "after " << c.fetchFirst << " skip " << c.distance);
    Ref<ITbXENUMFct> enumerator = Enumerator();
    ASSERT_NE(enumerator.get(), nullptr);
    for (ULONG i = 0; i < c.fetchFirst; ++i) NextName(enumerator.get());
    EXPECT_EQ(enumerator->Skip(c.distance), c.expected);
    EXPECT_EQ(NextName(enumerator.get()), c.next);
  }
}

TEST_F(Binding, ResetStartsOverAndCloneIsNotOffered) {
  Ref<ITbXENUMFct> enumerator = Enumerator();
  ASSERT_NE(enumerator.get(), nullptr);
  NextName(enumerator.get());
  NextName(enumerator.get());
  EXPECT_EQ(enumerator->Reset(), S_OK);
  EXPECT_EQ(NextName(enumerator.get()), "BMP.Rotate");
  // Unlike the refused QueryInterface calls, Clone does not write null: the seed must survive.
  ITbXENUMFct* clone = static_cast<ITbXENUMFct*>(kUntouched);
  EXPECT_EQ(enumerator->Clone(&clone), E_NOTIMPL);
  EXPECT_EQ(clone, kUntouched);
}

// Running out of module heap at each creation: E_OUTOFMEMORY, a null out-pointer, and
// neither the counters nor the heap changed.
TEST_F(Binding, OutOfHeapWhileCreatingLeavesNothingBehind) {
  Ref<IClassFactory> factory = Factory();
  Ref<ITbXBase> extension = Extension();
  Ref<ITbXENUMFct> enumerator;
  ASSERT_EQ(extension->QueryInterface(tbx::IID_ITbXENUMFct, enumerator.out()), S_OK);
  extension.Reset();
  const HRESULT unloadBefore = canUnloadNow();  // S_FALSE: the enumerator lives
  const DWORD blocksBefore = LiveBlocks();

  {
    void* object = kUntouched;
    // Armed directly before the call under test, because the failure hits the next module-heap
    // allocation, whoever makes it.
    FailAllocation(1);
    EXPECT_EQ(getClassObject(tbx::CLSID_qxTB10BM, tbx::IID_ClassFactory, &object), E_OUTOFMEMORY);
    EXPECT_EQ(object, nullptr);
  }
  {
    void* object = kUntouched;
    FailAllocation(1);
    EXPECT_EQ(factory->CreateInstance(nullptr, tbx::IID_ITbXBase, &object), E_OUTOFMEMORY);
    EXPECT_EQ(object, nullptr);
  }
  {
    // Created before arming; otherwise building this extension would use up the failure.
    Ref<ITbXBase> other = Extension();
    ASSERT_NE(other.get(), nullptr);
    void* object = kUntouched;
    FailAllocation(1);
    EXPECT_EQ(other->QueryInterface(tbx::IID_ITbXENUMFct, &object), E_OUTOFMEMORY);
    EXPECT_EQ(object, nullptr);
  }
  {
    ITbXFunction* function = static_cast<ITbXFunction*>(kUntouched);
    ULONG fetched = 99;
    FailAllocation(1);
    EXPECT_EQ(enumerator->Next(1, &function, &fetched), E_OUTOFMEMORY);
    EXPECT_EQ(fetched, 0u);
    // Next reports failure through a count of 0 and leaves the array slot as it was, while the
    // single-object calls above set null.
    EXPECT_EQ(function, kUntouched);
  }
  EXPECT_EQ(canUnloadNow(), unloadBefore);
  EXPECT_EQ(LiveBlocks(), blocksBefore);

  // Failing in the middle of a Next keeps what was handed out before.
  ITbXFunction* functions[3];
  for (ITbXFunction*& f : functions) f = static_cast<ITbXFunction*>(kUntouched);
  ULONG fetched = 99;
  // The first function is created, then the second allocation fails, so one of the three requested
  // is delivered along with the error. The caller owns that one and must release it despite the
  // failure code.
  FailAllocation(2);
  EXPECT_EQ(enumerator->Next(3, functions, &fetched), E_OUTOFMEMORY);
  ASSERT_EQ(fetched, 1u);
  // Still the first function, so the failed Next above did not advance the position.
  EXPECT_EQ(NameOf(functions[0]), "BMP.Rotate");
  EXPECT_EQ(functions[1], kUntouched);
  EXPECT_EQ(functions[2], kUntouched);
  EXPECT_EQ(NextName(enumerator.get()), "BMP.MapToGray") << "the failed position is handed out next";
  EXPECT_EQ(functions[0]->Release(), 0u);
  EXPECT_EQ(LiveBlocks(), blocksBefore);
}

}  // namespace
