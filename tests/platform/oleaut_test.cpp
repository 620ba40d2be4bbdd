// BSTR and VARIANT on both builds: the length prefix, embedded zeros, reallocation from a
// string's own text, and what VariantClear releases.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include "tests/platform/wide.h"

namespace {

// An IUnknown that only counts its references.
class Counted : public IUnknown {
 public:
  // Offers no interface at all, and clears the result as COM requires on failure.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++count); }
  // Does not delete the object at 0, so it can live on the stack and its count can still be read
  // after the last release.
  ULONG STDMETHODCALLTYPE Release() override { return ULONG(--count); }
  // Starts at 1 for the reference that a VARIANT takes over when the pointer is stored without
  // AddRef.
  LONG count = 1;
};

// Reads the four bytes before the text, which hold its length in bytes without the terminator. The
// pointer must not be null; memcpy makes the read independent of alignment.
uint32_t Prefix(BSTR s) {
  uint32_t bytes;
  memcpy(&bytes, reinterpret_cast<const char*>(s) - 4, 4);
  return bytes;
}

TEST(Bstr, CarriesItsByteLengthBeforeTheTextAndATerminatorAfterIt) {
  WideString text = Wide(u"Grüße");
  BSTR s = SysAllocString(text.c_str());
  ASSERT_NE(s, nullptr);
  // Five UTF-16 units, as ü and ß take one each, make 10 bytes.
  EXPECT_EQ(SysStringLen(s), 5u);
  EXPECT_EQ(SysStringByteLen(s), 10u);
  EXPECT_EQ(Prefix(s), 10u);
  EXPECT_EQ(WideString(s), text);
  EXPECT_EQ(s[5], 0);
  SysFreeString(s);

  BSTR empty = SysAllocString(Wide(u"").c_str());
  ASSERT_NE(empty, nullptr) << "an empty text is a string, not null";
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], 0);
  SysFreeString(empty);

  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(Bstr, KeepsEmbeddedZerosWithAnExplicitLength) {
  // The array has no terminator, so the one checked at s[4] must come from the allocation. A copy
  // by terminator would stop after the first letter.
  const WCHAR units[] = {'a', 0, 'b', 'c'};
  BSTR s = SysAllocStringLen(units, 4);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 4u);
  EXPECT_EQ(WideString(s, 4), WideString(units, 4));
  EXPECT_EQ(s[4], 0);
  SysFreeString(s);

  // With no source text the three units are left unset, so only the length and the terminator are
  // checked.
  BSTR blank = SysAllocStringLen(nullptr, 3);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(SysStringLen(blank), 3u);
  EXPECT_EQ(blank[3], 0);
  SysFreeString(blank);
}

TEST(Bstr, ReallocationReplacesTheStringAlsoFromItsOwnText) {
  BSTR s = nullptr;
  ASSERT_TRUE(SysReAllocString(&s, Wide(u"first").c_str()));
  EXPECT_EQ(WideString(s), Wide(u"first"));
  ASSERT_TRUE(SysReAllocString(&s, Wide(u"a longer second text").c_str()));
  EXPECT_EQ(WideString(s), Wide(u"a longer second text"));
  EXPECT_EQ(SysStringLen(s), 20u);
  // The new text is the tail of the old string itself.
  ASSERT_TRUE(SysReAllocString(&s, s + 9));
  // Nine units, "a longer ", are skipped, leaving 20 - 9 = 11. The copy must be made before the
  // old string is freed, or it would read released memory.
  EXPECT_EQ(WideString(s), Wide(u"second text"));
  EXPECT_EQ(SysStringLen(s), 11u);
  SysFreeString(s);
}

TEST(Variant, ClearFreesStringsReleasesInterfacesAndLeavesEmpty) {
  VARIANT v;
  // Needed before the first VariantClear, which acts on vt and would otherwise follow a random
  // type.
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);

  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(Wide(u"text").c_str());
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);

  Counted object;
  v.vt = VT_UNKNOWN;
  v.punkVal = &object;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(object.count, 0);
  EXPECT_EQ(v.vt, VT_EMPTY);

  // A reference owns nothing.
  object.count = 1;
  IUnknown* pointer = &object;
  // byref holds the address of the pointer, so clearing must leave the object's count at 1.
  v.vt = VT_UNKNOWN | VT_BYREF;
  v.byref = &pointer;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(object.count, 1);

  v.vt = VT_R8;
  v.dblVal = 2.5;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
}

}  // namespace
