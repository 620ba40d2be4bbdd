// The host ABI of an extension module: the interfaces through which the report generator
// and the module talk, their identifiers, the type codes of formula values and the layout
// of an argument record. Shared by the module, the host harness and the tests.
#pragma once
#include <stddef.h>
#include <string.h>

#include "platform/win32.h"

// ---------------------------------------------------------------------------------------
// Identifiers. Compared byte for byte over all 16 bytes.
namespace tbx {

// The module's class identifier, answered by DllGetClassObject.
inline constexpr CLSID CLSID_qxTB10BM = {0x3CBAE4E0, 0x8880, 0x11D2, {0x96, 0xA3, 0x00, 0x60, 0x08, 0x6F, 0xEF, 0xCA}};
inline constexpr IID IID_ITbXBase = {0x3CBAE4E1, 0x8880, 0x11D2, {0x96, 0xA3, 0x00, 0x60, 0x08, 0x6F, 0xEF, 0xCA}};
inline constexpr IID IID_ITbXENUMFct = {0x3CBAE4E6, 0x8880, 0x11D2, {0x96, 0xA3, 0x00, 0x60, 0x08, 0x6F, 0xEF, 0xCA}};
inline constexpr IID IID_ITbXFunction = {0x3CBAE4E7, 0x8880, 0x11D2, {0x96, 0xA3, 0x00, 0x60, 0x08, 0x6F, 0xEF, 0xCA}};
inline constexpr IID IID_ITbAutoReleaseHandle = {0x3CBAE4F1, 0x8880, 0x11D2, {0x96, 0xA3, 0x00, 0x60, 0x08, 0x6F, 0xEF, 0xCA}};
// The two platform interfaces the module answers, kept here so that no platform
// library has to supply their definitions.
inline constexpr IID IID_Unknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

inline bool SameId(REFGUID a, REFGUID b) { return memcmp(&a, &b, sizeof(GUID)) == 0; }

// ---------------------------------------------------------------------------------------
// Type codes of formula values (GetTypes, CheckCall, Execute).
inline constexpr LONG TypeNone = 0;        // no such parameter
inline constexpr LONG TypeNumber = 1;      // double in the record's value field
inline constexpr LONG TypeString = 4;      // BSTR in the record's value field
inline constexpr LONG TypeDrawing = 0x10;  // BSTR with the drawing's text

// Type numbers of a drawing handle text "<0x%08x:0x%08x>".
inline constexpr LONG HandleTypeFirst = 0x20000001;
inline constexpr LONG HandleTypeBitmap = 0x20000004;     // handle is a device-dependent bitmap
inline constexpr LONG HandleTypePackedDib = 0x20000007;  // handle is a packed DIB in global memory
inline constexpr LONG HandleTypeLast = 0x20000007;

// SetOption option that selects the language of a function object's texts.
inline constexpr LONG OptionLanguage = 1;
// Language code that takes the language from the user's settings.
inline constexpr LONG LanguageFromSettings = -1;

// The module's formula functions by their position in the enumerator, in the order Next
// hands them out. In a namespace of their own, so that a host takes the names in with
// one using-directive.
namespace positions {
enum FunctionPosition { kRotate = 0, kMapToGray = 1, kMask = 2, kEmboss = 3, kSmoothe = 4, kFunctionCount = 5 };
}  // namespace positions

}  // namespace tbx

// ---------------------------------------------------------------------------------------
// Argument record: the platform's variant, 16 bytes, type tag (16-bit) at offset 0,
// value (8 bytes) at offset 8. Four of them are passed by value to CheckCall and Execute.
static_assert(sizeof(VARIANT) == 16, "argument record is 16 bytes");
static_assert(offsetof(VARIANT, vt) == 0, "type tag at offset 0");
static_assert(offsetof(VARIANT, dblVal) == 8, "value at offset 8");
static_assert(offsetof(VARIANT, bstrVal) == 8, "string value at offset 8");
static_assert(sizeof(((VARIANT*)nullptr)->vt) == 2, "type tag is 16-bit");

// ---------------------------------------------------------------------------------------
// Interfaces. Every slot uses the platform's COM calling convention.

struct ITbXFunction;

// The extension object: only IUnknown; asked for ITbXENUMFct it hands out a new enumerator.
struct ITbXBase : IUnknown {};

// Enumerates the module's formula functions; each Next creates new function objects.
struct ITbXENUMFct : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, ITbXFunction** functions, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(LONG distance) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(ITbXENUMFct** clone) = 0;
};

// One formula function. String results are written with SysReAllocString into the slot
// the host passes (which must hold null or a BSTR).
struct ITbXFunction : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Init(LONG hostValue, IUnknown* hostObject) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOption(LONG option, LONG value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOption(LONG option, LONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetName(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSyntax(BSTR* syntax) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetGroupName(BSTR* group) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetGroupDescription(BSTR group, BSTR* description) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParameterCount(LONG* minimum, LONG* maximum) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypes(LONG* result, LONG* type1, LONG* type2, LONG* type3, LONG* type4) = 0;
  virtual HRESULT STDMETHODCALLTYPE CheckCall(BSTR* errorText, LONG* resultType, LONG* resultSubtype, LONG reserved,
                                              LONG argumentCount, VARIANT argument1, VARIANT argument2,
                                              VARIANT argument3, VARIANT argument4) = 0;
  virtual HRESULT STDMETHODCALLTYPE Execute(VARIANT* result, LONG* resultType, LONG* resultSubtype, LONG reserved,
                                            LONG argumentCount, VARIANT argument1, VARIANT argument2,
                                            VARIANT argument3, VARIANT argument4) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFlags(LONG* flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParameterInfo(LONG index, BSTR* description, BSTR* valueList) = 0;
};

// A picture handle that frees itself with its last Release. The handle is a packed DIB in
// global memory (type 0x20000007) or a bitmap (0x20000004). It is pointer-sized: on 64-bit
// platforms global memory handles and bitmaps are as wide as a pointer.
struct ITbAutoReleaseHandle : IUnknown {
  virtual HANDLE STDMETHODCALLTYPE GetHandle() = 0;
  virtual LONG STDMETHODCALLTYPE GetType() = 0;
};
