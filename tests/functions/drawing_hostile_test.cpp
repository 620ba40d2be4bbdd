// Drawing handle texts from outside that name no handle object: addresses of every kind
// of memory, the module's other objects, every type number, malformed texts. Nothing is
// called that is not code of a loaded image or that belongs to the module, nothing
// crashes, and the argument comes back unchanged.
#include <gtest/gtest.h>

#include <random>

#include "tests/functions/drawing_host.h"

namespace {

using namespace tbxtest;

const unsigned long kTypes[] = {0,          1,          0x1FFFFFFF, 0x20000000, 0x20000001, 0x20000002, 0x20000003,
                                0x20000004, 0x20000005, 0x20000006, 0x20000007, 0x20000008, 0xFFFFFFFF};

// An object whose table pointer leads to memory of the given kind.
struct FakeObject {
  const void* table;
};

int NotCalled() { return 0; }
const char kText[] = "readable, but no handle object";
char gData[64];

class HostileHandles : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    function = Function(kSmoothe);
  }
  void TearDown() override {
    function.Reset();
    DrawingTest::TearDown();
  }
  // The text must come back unchanged.
  void Expect(const std::string& text) {
    std::vector<Arg> args;
    args.push_back(Arg::Text(text));
    const ExecuteResult r = Execute(function.get(), std::move(args));
    ASSERT_EQ(r.hr, S_OK) << text;
    EXPECT_EQ(r.text, text);
  }
  void ExpectEveryType(const void* address) {
    for (unsigned long type : kTypes) Expect(HandleTextOf(type, address));
  }
  Ref<ITbXFunction> function;
};

TEST_F(HostileHandles, AddressesOfMemoryThatIsNoObject) {
  const SIZE_T page = 0x10000;  // a whole number of pages on both platforms
  // Two pages: the first readable, the second inaccessible.
  BYTE* pages = static_cast<BYTE*>(VirtualAlloc(nullptr, 2 * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(pages, nullptr);
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(pages + page, page, PAGE_NOACCESS, &old));
  memset(pages, 0, page);
  // Private executable memory is code of no image.
  BYTE* code = static_cast<BYTE*>(VirtualAlloc(nullptr, page, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
  ASSERT_NE(code, nullptr);
  BYTE* freed = static_cast<BYTE*>(VirtualAlloc(nullptr, page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_TRUE(VirtualFree(freed, 0, MEM_RELEASE));
  // Heap memory given back: still mapped, no longer the program's.
  uintptr_t* freedHeap = new uintptr_t[64]();
  freedHeap[0] = uintptr_t(&freedHeap[8]);
  volatile uintptr_t freedHeapAddress = uintptr_t(freedHeap);  // only the number is used after the delete
  delete[] freedHeap;
  const void* const freedHeapAt = reinterpret_cast<const void*>(uintptr_t(freedHeapAddress));

  // Tables whose GetHandle slot leads to readable data, to data of an image, to private
  // executable memory, to nothing; and one that ends where the inaccessible page begins.
  const void** tableData = reinterpret_cast<const void**>(pages + 64);
  for (int i = 0; i < 5; ++i) tableData[i] = pages;
  const void** tableImageData = reinterpret_cast<const void**>(pages + 128);
  for (int i = 0; i < 5; ++i) tableImageData[i] = gData;
  const void** tablePrivateCode = reinterpret_cast<const void**>(pages + 192);
  for (int i = 0; i < 5; ++i) tablePrivateCode[i] = code;
  const void** tableAtEnd = reinterpret_cast<const void**>(pages + page - 2 * sizeof(void*));
  tableAtEnd[0] = tableAtEnd[1] = reinterpret_cast<const void*>(&NotCalled);
  FakeObject objects[] = {{nullptr}, {pages}, {tableData}, {tableImageData}, {tablePrivateCode}, {tableAtEnd},
                          {pages + page}, {freed}, {reinterpret_cast<const BYTE*>(tableData) + 1}};

  const void* addresses[] = {
      reinterpret_cast<const void*>(uintptr_t(1)),
      reinterpret_cast<const void*>(uintptr_t(0x10)),
      reinterpret_cast<const void*>(uintptr_t(0xDEADBEEF)),
      reinterpret_cast<const void*>(~uintptr_t(0)),
      reinterpret_cast<const void*>(~uintptr_t(0) - 7),
      pages + page,                     // inaccessible
      pages + page - sizeof(void*) / 2,  // the object runs into the inaccessible page
      freed,                            // released
      pages,                            // zeros: null table
      pages + 1,                        // not aligned
      kText,                            // text of the program
      gData,
      reinterpret_cast<const void*>(&NotCalled),  // code, taken as an object
      module,                                     // the module's image header
      &page,                                      // the stack
      freedHeapAt,
  };
  for (const void* address : addresses) ExpectEveryType(address);
  for (const FakeObject& object : objects) ExpectEveryType(&object);

  VirtualFree(code, 0, MEM_RELEASE);
  VirtualFree(pages, 0, MEM_RELEASE);
}

// Objects of the module that are no live handle object: the class factory, the extension
// object, an enumerator, the five function objects, a handle object the host has released,
// and a host object that borrows a handle object's table. Their tables lead into the
// module's code, but none of them is called: every text comes back unchanged, and each
// object is as it was (its reference count, an enumerator's position).
TEST_F(HostileHandles, ModuleObjectsThatAreNoHandleObjects) {
  Ref<IClassFactory> factory = Factory();
  Ref<ITbXBase> extension = Extension();
  Ref<ITbXENUMFct> enumerator = Enumerator();
  Ref<ITbXFunction> functions[5];
  for (LONG i = 0; i < 5; ++i) functions[i] = Function(i);
  ASSERT_NE(enumerator.get(), nullptr);
  ASSERT_EQ(enumerator->Skip(2), S_OK);

  PictureBuilder dib(24, 2, 2);
  dib.Fill(0x336699);
  const ExecuteResult released = CallOnDib(kMapToGray, dib);
  ASSERT_EQ(released.hr, S_OK);
  ITbAutoReleaseHandle* gone = ObjectOf(released.text);
  const ExecuteResult live = CallOnDib(kMapToGray, dib);
  ASSERT_EQ(live.hr, S_OK);
  FakeObject borrower = {*reinterpret_cast<const void* const*>(ObjectOf(live.text))};
  Drop(released.text);

  std::vector<std::pair<const char*, IUnknown*>> objects = {
      {"class factory", factory.get()}, {"extension object", extension.get()}, {"enumerator", enumerator.get()}};
  for (Ref<ITbXFunction>& f : functions) objects.push_back({"function object", f.get()});
  for (const auto& object : objects) {
    for (const Ref<ITbXFunction>& f : functions) {
      for (unsigned long type : kTypes) {
        const std::string text = HandleTextOf(type, object.second);
        std::vector<Arg> args;
        args.push_back(Arg::Text(text));
        args.push_back(Arg::Text("Circle"));
        args.push_back(Arg::Number(3));
        const ExecuteResult r = Execute(f.get(), std::move(args), nullptr, 2);
        ASSERT_EQ(r.hr, S_OK) << object.first << " " << text;
        EXPECT_EQ(r.text, text) << object.first;
      }
    }
    EXPECT_EQ(object.second->AddRef(), 2u) << object.first;
    EXPECT_EQ(object.second->Release(), 1u) << object.first;
  }
  ExpectEveryType(gone);
  ExpectEveryType(&borrower);

  // The enumerator goes on where it was: BMPMask, the third function.
  Ref<ITbXFunction> next;
  ULONG fetched = 0;
  ASSERT_EQ(enumerator->Next(1, next.typed(), &fetched), S_OK);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(NameOf(next.get()), "BMP.Mask");
  Ref<ITbXBase> another;
  EXPECT_EQ(factory->CreateInstance(nullptr, tbx::IID_ITbXBase, another.out()), S_OK);
}

// Random addresses: in memory whose words lead on to itself, to zeros or to released
// memory, in released memory, and where no program memory can be (the top half of the
// address space). Random words of real program memory are not used: there they are
// often real interface tables, which the protocol calls.
TEST_F(HostileHandles, RandomAddresses) {
  std::mt19937_64 random(20261222);
  const SIZE_T span = 0x100000;
  BYTE* released = static_cast<BYTE*>(VirtualAlloc(nullptr, span, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(released, nullptr);
  ASSERT_TRUE(VirtualFree(released, 0, MEM_RELEASE));
  const uintptr_t topHalf = ~(~uintptr_t(0) >> 1);
  std::vector<uintptr_t> words(2048), zeros(2048, 0);
  for (uintptr_t& w : words) {
    switch (random() % 4) {
      case 0: w = uintptr_t(&words[random() % words.size()]); break;
      case 1: w = uintptr_t(&zeros[random() % zeros.size()]); break;
      case 2: w = uintptr_t(released + random() % span); break;
      default: w = uintptr_t(random()) | topHalf; break;
    }
  }
  for (int i = 0; i < 1600; ++i) {
    uintptr_t address;
    switch (i % 4) {
      case 0: address = uintptr_t(words.data()) + uintptr_t(random() % (words.size() * sizeof(uintptr_t))); break;
      case 1: address = uintptr_t(zeros.data()) + uintptr_t(random() % (zeros.size() * sizeof(uintptr_t))); break;
      case 2: address = uintptr_t(released + random() % span); break;
      default: address = uintptr_t(random()) | topHalf; break;
    }
    Expect(HandleTextOf(i % 8 < 4 ? tbx::HandleTypePackedDib : tbx::HandleTypeBitmap, reinterpret_cast<void*>(address)));
  }
}

TEST_F(HostileHandles, MalformedTexts) {
  const std::vector<std::string> texts = {
      "<", "<:", "<<<", "<:>", "<0x20000007:", "<0x20000007::0x1>", "<0x20000007:0x>", "<0x20000007:0xg>",
      "<0x20000007:-1>", "<0x20000007:-0x10>", "<0x:0x>", "<-0x20000007:0x1234>",
      "<0x20000007:" + std::string(5000, '9') + ">", "<" + std::string(5000, '7') + ":0x10>",
      "<0x20000007:0x" + std::string(200, 'f') + ">", "<\xc3\xa4\xc3\xb6\xe2\x82\xac:\xc3\xbc>",
  };
  for (const std::string& text : texts) Expect(text);

  std::mt19937 random(7);
  const char alphabet[] = "<>:0123456789abcdefxX+- \t";
  for (int i = 0; i < 1000; ++i) {
    std::string text = "<";
    const int length = int(random() % 30);
    for (int k = 0; k < length; ++k) text += alphabet[random() % (sizeof alphabet - 1)];
    std::vector<Arg> args;
    args.push_back(Arg::Text(text));
    const ExecuteResult r = Execute(function.get(), std::move(args));
    ASSERT_EQ(r.hr, S_OK) << text;
    EXPECT_EQ(r.text, text);
  }
}

}  // namespace
