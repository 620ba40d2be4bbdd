// The function objects' metadata through ITbXFunction: names, parameter counts and types,
// parameter help with the exact value lists, group, flags, check, options and Init.
#include <gtest/gtest.h>

#include "tests/module/module_host.h"

namespace {

using namespace tbxtest;

// Value of the language option that selects the English texts. A function object made without it
// answers in German, as the group description test shows.
const LONG kEnglish = 1;

// What one function object reports about itself. The name and the types are compared exactly.
struct Expected {
  const char* name;
  LONG minimum, maximum;
  // Entries beyond the function's last parameter are 0 and are compared too, so GetTypes has to
  // write all five outputs.
  LONG types[5];  // result, parameters 1 to 4
};

// The index in this table is the position passed to Function, and kParameters refers to it as
// well. Reordering the entries breaks both.
const Expected kFunctions[] = {
    {"BMP.Rotate", 2, 2, {0x10, 0x10, 1, 0, 0}},
    {"BMP.MapToGray", 1, 1, {0x10, 0x10, 0, 0, 0}},
    {"BMP.Mask", 2, 4, {0x10, 0x10, 4, 1, 1}},
    {"BMP.Emboss", 2, 2, {0x10, 0x10, 1, 0, 0}},
    {"BMP.Smoothe", 1, 2, {0x10, 0x10, 4, 0, 0}},
};

// Each name is in quotes, with a tab between names and none at the end. The test compares the
// whole string, so order and case count as well.
const char kShapes[] = "\"Circle\"\t\"Ellipse\"\t\"Oval\"\t\"RoundRect\"\t\"Polygon\"\t\"PolygonWinding\"\t"
                       "\"PolygonFit\"\t\"PolygonWindingFit\"";
const char kFilters[] = "\"\"\t\"standard\"\t\"laplace\"\t\"gauss\"\t\"sharpen\"";

// Position picks the function and index the parameter, counted from 0. An empty values string
// still requires the slot to be filled, with an empty text.
struct ParameterCase {
  LONG position;
  LONG index;
  const char* help;    // null: E_NOTIMPL
  const char* values;
};

const ParameterCase kParameters[] = {
    {0, 0, "The bitmap that should be rotated", ""},
    {0, 1, "The rotation angle in degrees", ""},
    {0, 2, nullptr, nullptr},
    {0, -1, nullptr, nullptr},
    {1, 0, "The bitmap that should be converted to a grayscale bitmap", ""},
    {1, 1, nullptr, nullptr},
    {2, 0, "The bitmap that should be masked", ""},
    {2, 1, "The mask type", kShapes},
    {2, 2, "opt.: this value depends on the mask type", ""},
    {2, 3, nullptr, nullptr},
    {2, 4, nullptr, nullptr},
    {3, 0, nullptr, nullptr},
    {3, 1, "The angle of the light (in steps of 45 degrees, 0 degrees means from above, incrementing clockwise)", ""},
    {3, 2, nullptr, nullptr},
    {4, 0, nullptr, nullptr},
    {4, 1, "The type of smoothing", kFilters},
    {4, 2, nullptr, nullptr},
    {4, 0x7FFFFFFF, nullptr, nullptr},
};

// An IUnknown that only counts its references.
class CountingHost : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The count starts at 0, so it equals the references held by the function under test. Release
  // never deletes, because the tests keep these objects on the stack.
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++count); }
  ULONG STDMETHODCALLTYPE Release() override { return ULONG(--count); }
  LONG count = 0;
};

class FunctionMetadata : public ModuleTest {};

TEST_F(FunctionMetadata, NamesCountsAndTypes) {
  for (LONG position = 0; position < 5; ++position) {
    const Expected& m = kFunctions[position];
    SCOPED_TRACE(m.name);
    Ref<ITbXFunction> function = Function(position);
    ASSERT_NE(function.get(), nullptr);
    EXPECT_EQ(NameOf(function.get()), m.name);
    // The outputs start at -7, which no function reports, so an output that was never written
    // fails. Starting at 0 would hide that, since 0 is an expected type.
    LONG minimum = -7, maximum = -7;
    EXPECT_EQ(function->GetParameterCount(&minimum, &maximum), S_OK);
    EXPECT_EQ(minimum, m.minimum);
    EXPECT_EQ(maximum, m.maximum);
    LONG types[5] = {-7, -7, -7, -7, -7};
    EXPECT_EQ(function->GetTypes(&types[0], &types[1], &types[2], &types[3], &types[4]), S_OK);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(types[i], m.types[i]) << "type " << i;
    LONG flags = 0;
    EXPECT_EQ(function->GetFlags(&flags), S_OK);
    EXPECT_EQ(flags, 1);
    Slot group;
    EXPECT_EQ(function->GetGroupName(&group), S_OK);
    EXPECT_EQ(group.Text(), "BMP_Group");
  }
}

TEST_F(FunctionMetadata, QueryInterfaceAnswersUnknownAndFunctionOnly) {
  Ref<ITbXFunction> function = Function(2);
  ASSERT_NE(function.get(), nullptr);
  Ref<IUnknown> unknown;
  ASSERT_EQ(function->QueryInterface(tbx::IID_Unknown, unknown.out()), S_OK);
  // Asking for IUnknown has to lead back to the same address, so callers can tell by pointer that
  // it is the same object.
  EXPECT_EQ(static_cast<void*>(unknown.get()), static_cast<void*>(function.get()));
  for (const IID* iid : {&tbx::IID_ITbXBase, &tbx::IID_ITbXENUMFct, &tbx::IID_ITbAutoReleaseHandle,
                         &tbx::IID_ClassFactory}) {
    // The pointer starts out non-null to show that a refused query clears it.
    void* object = function.get();
    EXPECT_EQ(function->QueryInterface(*iid, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
  }
}

// The help text and value list of every parameter index; indices without either leave
// both slots as they were.
TEST_F(FunctionMetadata, ParameterInfoGivesHelpAndExactValueLists) {
  for (const ParameterCase& c : kParameters) {
    SCOPED_TRACE(testing::Message() << kFunctions[c.position].name << " index " << c.index);
    Ref<ITbXFunction> function = Function(c.position, kEnglish);
    ASSERT_NE(function.get(), nullptr);
    // The old texts tell an untouched slot from one that was written, even if it was written with
    // an empty string.
    Slot help("old help"), values("old values");
    HRESULT hr = function->GetParameterInfo(c.index, &help, &values);
    if (!c.help) {
      EXPECT_EQ(hr, E_NOTIMPL);
      EXPECT_EQ(help.Text(), "old help");
      EXPECT_EQ(values.Text(), "old values");
      continue;
    }
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(help.Text(), c.help);
    // Parameters without a value list get an empty text, not a null one.
    ASSERT_FALSE(values.IsNull());
    EXPECT_EQ(values.Text(), c.values);
  }
}

TEST_F(FunctionMetadata, CheckCallAlwaysAcceptsWithADrawingResult) {
  VARIANT arguments[4];
  for (VARIANT& v : arguments) VariantInit(&v);
  for (LONG position = 0; position < 5; ++position) {
    Ref<ITbXFunction> function = Function(position);
    ASSERT_NE(function.get(), nullptr);
    // The counts include some that no function accepts, such as 0 and 9, and the arguments are
    // empty variants. CheckCall examines neither and answers the same each time.
    for (LONG count : {0, 1, 4, 9}) {
      Slot error;
      LONG type = 0, subtype = 0;
      EXPECT_EQ(function->CheckCall(&error, &type, &subtype, 0, count, arguments[0], arguments[1], arguments[2],
                                    arguments[3]),
                S_OK);
      EXPECT_EQ(type, 0x10);
      EXPECT_EQ(subtype, 0x20000007);
      EXPECT_TRUE(error.IsNull()) << "the error slot is written only on failure";
    }
  }
}

TEST_F(FunctionMetadata, OnlyTheLanguageOptionIsSupported) {
  Ref<ITbXFunction> function = Function(0);
  ASSERT_NE(function.get(), nullptr);
  Slot german;
  ASSERT_EQ(function->GetGroupDescription(nullptr, &german), S_OK);
  EXPECT_EQ(german.Text(), "Bitmap-Funktionen");

  // The value is a valid language, so it can only be the option number that is refused.
  for (LONG option : {0, 2, -1, 0x7FFFFFFF}) EXPECT_EQ(function->SetOption(option, kEnglish), E_INVALIDARG);
  Slot still;
  ASSERT_EQ(function->GetGroupDescription(nullptr, &still), S_OK);
  EXPECT_EQ(still.Text(), "Bitmap-Funktionen") << "a refused option changed the language";

  LONG value = 1234;
  // Reading fails for each option tried, and the output keeps its 1234.
  for (LONG option : {0, 1, 2}) EXPECT_EQ(function->GetOption(option, &value), E_INVALIDARG);
  EXPECT_EQ(value, 1234);

  // The language can be changed on a live object; the next description already uses it.
  EXPECT_EQ(function->SetOption(tbx::OptionLanguage, kEnglish), S_OK);
  Slot english;
  ASSERT_EQ(function->GetGroupDescription(nullptr, &english), S_OK);
  EXPECT_EQ(english.Text(), "Bitmap Functions");
}

TEST_F(FunctionMetadata, GroupDescriptionIgnoresTheGroupName) {
  Ref<ITbXFunction> function = Function(4, kEnglish);
  ASSERT_NE(function.get(), nullptr);
  for (const char* name : {"BMP_Group", "Something else", "", static_cast<const char*>(nullptr)}) {
    Slot group = name ? Slot(name) : Slot();
    // The old text shows that the description is replaced for every group name, including an
    // unknown, an empty and a null one.
    Slot description("old");
    ASSERT_EQ(function->GetGroupDescription(group.get(), &description), S_OK);
    EXPECT_EQ(description.Text(), "Bitmap Functions");
  }
}

// The function object holds exactly one reference on the host object of the latest Init
// and gives it back when it is destroyed.
TEST_F(FunctionMetadata, InitKeepsOneReferenceOnTheLatestHostObject) {
  // Declared before the function objects so that they outlive them: destruction of a function
  // object still calls Release on its host.
  CountingHost first, second;
  {
    Ref<ITbXFunction> function = Function(1);
    ASSERT_NE(function.get(), nullptr);
    EXPECT_EQ(function->Init(42, &first), S_OK);
    EXPECT_EQ(first.count, 1);
    // Giving the same object again must leave the count at 1: the new reference takes the place of
    // the old one.
    EXPECT_EQ(function->Init(43, &first), S_OK);
    EXPECT_EQ(first.count, 1) << "the same object given twice";
    EXPECT_EQ(function->Init(44, &second), S_OK);
    EXPECT_EQ(first.count, 0) << "the earlier host object is released";
    EXPECT_EQ(second.count, 1);
  }
  EXPECT_EQ(second.count, 0) << "destruction releases the host object";

  Ref<ITbXFunction> function = Function(1);
  ASSERT_NE(function.get(), nullptr);
  EXPECT_EQ(function->Init(0, &first), S_OK);
  // A null host is accepted; it releases the earlier one and leaves nothing to hold.
  EXPECT_EQ(function->Init(0, nullptr), S_OK);
  EXPECT_EQ(first.count, 0);
}

}  // namespace
