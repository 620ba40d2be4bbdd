// The host slots shared by all formula functions.
#include "functions/function_base.h"

#include "functions/drawing.h"
#include "functions/texts.h"
#include "image/dib.h"
#include "maker/qxDW10/qxDW10.h"
#include "platform/fp_state.h"
#include "support/libinfo.h"
#include "support/trace.h"

namespace {

const char kGroupName[] = "BMP_Group";

// "BMPRotate" -> "BMP.Rotate": the first three bytes, a dot, the rest.
String WithDot(const String& text) { return text.Left(3, false) + "." + text.Mid(3, String::kToEnd, false); }

// Replaces the string in a host string slot (freeing the old one) by wide, the UTF-16
// form of a text. A text built while the module heap refused a block (failures moved
// since failuresBefore) may be cut short: E_OUTOFMEMORY, and the slot keeps what it held.
HRESULT WriteSlot(BSTR* slot, const WCHAR* wide, unsigned long failuresBefore) {
  if (ModuleAllocationFailures() != failuresBefore) return E_OUTOFMEMORY;
  return SysReAllocString(slot, wide) ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

clsFctBase::clsFctBase(const FunctionInfo& row)
    : hostObject(nullptr), languageCode(0), drawingJob(DwgJobOpen()), info(row) {}

clsFctBase::~clsFctBase() {
  DwgJobClose(drawingJob);
  if (hostObject) hostObject->Release();
}

// A second Init keeps the new host object and releases the one stored before, so that
// exactly one reference is held at any time.
HRESULT STDMETHODCALLTYPE clsFctBase::Init(LONG, IUnknown* object) {
  if (object) object->AddRef();
  if (hostObject) hostObject->Release();
  hostObject = object;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE clsFctBase::SetOption(LONG option, LONG value) { return OnSetOption(option, value); }

HRESULT STDMETHODCALLTYPE clsFctBase::GetOption(LONG option, LONG* value) { return OnGetOption(option, value); }

HRESULT STDMETHODCALLTYPE clsFctBase::GetName(BSTR* name) {
  const unsigned long failures = ModuleAllocationFailures();
  String text = WithDot(Name());
  return WriteSlot(name, text.GetWide(), failures);
}

HRESULT STDMETHODCALLTYPE clsFctBase::GetSyntax(BSTR* syntax) {
  const unsigned long failures = ModuleAllocationFailures();
  String text = SyntaxText();
  return WriteSlot(syntax, text.GetWide(), failures);
}

HRESULT STDMETHODCALLTYPE clsFctBase::GetGroupName(BSTR* group) {
  const unsigned long failures = ModuleAllocationFailures();
  String text = GroupName();
  return WriteSlot(group, text.GetWide(), failures);
}

HRESULT STDMETHODCALLTYPE clsFctBase::GetGroupDescription(BSTR group, BSTR* description) {
  const unsigned long failures = ModuleAllocationFailures();
  String text = GroupDescription(String(static_cast<const WCHAR*>(group)));
  return WriteSlot(description, text.GetWide(), failures);
}

HRESULT STDMETHODCALLTYPE clsFctBase::GetParameterCount(LONG* minimum, LONG* maximum) {
  ParameterCount(minimum, maximum);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE clsFctBase::GetTypes(LONG* result, LONG* type1, LONG* type2, LONG* type3, LONG* type4) {
  ParameterTypes(result, type1, type2, type3, type4);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE clsFctBase::CheckCall(BSTR* errorText, LONG* resultType, LONG* resultSubtype,
                                                LONG reserved, LONG argumentCount, VARIANT argument1,
                                                VARIANT argument2, VARIANT argument3, VARIANT argument4) {
  String error;
  if (FAILED(Check(error, resultType, resultSubtype, reserved, argumentCount, argument1, argument2, argument3,
                   argument4))) {
    *resultType = -1;
    WriteSlot(errorText, error.GetWide(), ModuleAllocationFailures());
    return E_FAIL;
  }
  return S_OK;
}

// Every function: the first argument becomes a picture, the body turns it into the
// result text (a new drawing handle text, or the argument itself when the picture
// stayed empty), and the text goes to the result record. A picture that could not be
// copied in for lack of memory is reported on the trace, since the argument then comes
// back as if it were no picture. The work runs in the default floating-point state,
// whatever the host's, so that its results do not depend on it.
HRESULT STDMETHODCALLTYPE clsFctBase::Execute(VARIANT* result, LONG* resultType, LONG* resultSubtype, LONG,
                                              LONG argumentCount, VARIANT argument1, VARIANT argument2,
                                              VARIANT argument3, VARIANT argument4) {
  const FloatingPointScope floatingPoint;
  KImage picture;
  DrawingResult drawing;
  *resultType = tbx::TypeDrawing;
  *resultSubtype = tbx::HandleTypePackedDib;
  HRESULT hr = E_OUTOFMEMORY;
  const unsigned long failures = ModuleAllocationFailures();
  if (ArgumentText(argument1, drawing.text)) {
    ITbAutoReleaseHandle* object = DecodeDrawing(drawing.text, drawingJob, picture, floatingPoint);
    if (!picture.bits && ModuleAllocationFailures() != failures && LibInfo.TraceActive()) {
      Trace("WRN: %s: no memory for the picture of %s; the drawing passes through unchanged", Name().GetText(),
            TraceQuoted(drawing.text.GetText()).Text());
    }
    hr = Evaluate(drawing, argumentCount, picture, object, argument2, argument3, argument4);
  }
  if (SUCCEEDED(hr)) {
    if (StoreResult(result, drawing.text)) return S_OK;
    // A result the host cannot receive would never be released; a drawing that passed
    // through is the host's own and stays alive.
    if (drawing.made) drawing.made->Release();
  }
  *resultType = -1;
  return E_FAIL;
}

HRESULT STDMETHODCALLTYPE clsFctBase::GetFlags(LONG* flags) {
  *flags = 1;
  return S_OK;
}

// E_NOTIMPL, with both slots untouched, for an index that has neither a text nor values.
HRESULT STDMETHODCALLTYPE clsFctBase::GetParameterInfo(LONG index, BSTR* description, BSTR* valueList) {
  const unsigned long failures = ModuleAllocationFailures();
  String text;
  ValueList values;
  ParameterInfo(index, text, values);
  if (ModuleAllocationFailures() == failures && text.GetLength() == 0 && values.IsEmpty()) return E_NOTIMPL;
  String joined = values.Joined("\t");
  // Both texts whole, or neither slot written.
  const WCHAR* wideText = text.GetWide();
  const WCHAR* wideValues = joined.GetWide();
  if (ModuleAllocationFailures() != failures) return E_OUTOFMEMORY;
  HRESULT hr = WriteSlot(description, wideText, failures);
  HRESULT hrValues = WriteSlot(valueList, wideValues, failures);
  return FAILED(hr) ? hr : hrValues;
}

HRESULT clsFctBase::OnSetOption(LONG option, LONG value) {
  if (option != tbx::OptionLanguage) return E_INVALIDARG;
  languageCode = value;
  return S_OK;
}

HRESULT clsFctBase::OnGetOption(LONG, LONG*) { return E_INVALIDARG; }

// The syntax line of the function: the first of the lines from id 100 on whose part
// before "=" is the function's name, with "|" turned into tabs and the name part removed,
// reported with the dot after the third byte. Empty when an empty id comes first.
String clsFctBase::SyntaxText() {
  String name = Name();
  const String equals("=");
  for (LONG id = TextSyntaxFirst;; ++id) {
    String line = LoadText(id);
    if (line.GetLength() == 0) return String();
    line.Replace(String("|"), String("\t"), String::kToEnd);
    if (line.Token(0, equals, false).Compare(name.GetText()) != 0) continue;
    line.Token(0, equals, true);
    return WithDot(line);
  }
}

String clsFctBase::GroupName() { return String(kGroupName); }

String clsFctBase::GroupDescription(const String&) { return LoadText(TextGroupDescription); }

String clsFctBase::LoadText(LONG id) const { return ::LoadText(languageCode, id); }

String clsFctBase::Name() { return String(info.name); }

void clsFctBase::ParameterCount(LONG* minimum, LONG* maximum) {
  *minimum = info.minimum;
  *maximum = info.maximum;
}

void clsFctBase::ParameterTypes(LONG* result, LONG* type1, LONG* type2, LONG* type3, LONG* type4) {
  *result = info.resultType;
  *type1 = info.parameterTypes[0];
  *type2 = info.parameterTypes[1];
  *type3 = info.parameterTypes[2];
  *type4 = info.parameterTypes[3];
}

HRESULT clsFctBase::Check(String&, LONG* resultType, LONG* resultSubtype, LONG, LONG, const VARIANT&, const VARIANT&,
                          const VARIANT&, const VARIANT&) {
  *resultType = tbx::TypeDrawing;
  *resultSubtype = tbx::HandleTypePackedDib;
  return S_OK;
}

void clsFctBase::ParameterInfo(LONG index, String& description, ValueList&) {
  if (index >= 0 && index < 4 && info.parameterTexts[index] != 0) description = LoadText(info.parameterTexts[index]);
}
