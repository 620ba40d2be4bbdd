// clsFctBase: one formula function as the host sees it (ITbXFunction). The base class
// implements every host slot once and answers the metadata slots from the function's row
// of the metadata table; a function supplies its evaluation (slot 27) and, where a
// parameter has a value list, its parameter help (slot 28).
//
// Table of virtual slots: 1 to 16 ITbXFunction, 17 the destructor, 18 OnSetOption,
// 19 OnGetOption, 20 Name, 21 SyntaxText, 22 GroupName, 23 GroupDescription,
// 24 ParameterCount, 25 ParameterTypes, 26 Check, 27 Evaluate, 28 ParameterInfo.
#pragma once
#include "functions/unknown.h"
#include "functions/value_list.h"
#include "support/string.h"

class KImage;
struct DrawingResult;

// The fixed metadata of one formula function.
struct FunctionInfo {
  const char* name;          // "BMPRotate"; reported to the host as "BMP.Rotate"
  LONG minimum;              // parameter counts
  LONG maximum;
  LONG resultType;           // type codes (include/tbx/abi.h)
  LONG parameterTypes[4];
  LONG parameterTexts[4];    // text id of each parameter's help; 0 for none
};

class clsFctBase : public clsUnknown<ITbXFunction, tbx::IID_ITbXFunction, Counted::kLiveObject> {
 public:
  // Opens the object's drawing job; counts the object as live. info: the function's row
  // of the metadata table, a constant that outlives the object.
  explicit clsFctBase(const FunctionInfo& info);

  // Slots 4 to 16 (1 to 3 from clsUnknown).
  HRESULT STDMETHODCALLTYPE Init(LONG hostValue, IUnknown* hostObject) override;
  HRESULT STDMETHODCALLTYPE SetOption(LONG option, LONG value) override;
  HRESULT STDMETHODCALLTYPE GetOption(LONG option, LONG* value) override;
  HRESULT STDMETHODCALLTYPE GetName(BSTR* name) override;
  HRESULT STDMETHODCALLTYPE GetSyntax(BSTR* syntax) override;
  HRESULT STDMETHODCALLTYPE GetGroupName(BSTR* group) override;
  HRESULT STDMETHODCALLTYPE GetGroupDescription(BSTR group, BSTR* description) override;
  HRESULT STDMETHODCALLTYPE GetParameterCount(LONG* minimum, LONG* maximum) override;
  HRESULT STDMETHODCALLTYPE GetTypes(LONG* result, LONG* type1, LONG* type2, LONG* type3, LONG* type4) override;
  HRESULT STDMETHODCALLTYPE CheckCall(BSTR* errorText, LONG* resultType, LONG* resultSubtype, LONG reserved,
                                      LONG argumentCount, VARIANT argument1, VARIANT argument2, VARIANT argument3,
                                      VARIANT argument4) override;
  HRESULT STDMETHODCALLTYPE Execute(VARIANT* result, LONG* resultType, LONG* resultSubtype, LONG reserved,
                                    LONG argumentCount, VARIANT argument1, VARIANT argument2, VARIANT argument3,
                                    VARIANT argument4) override;
  HRESULT STDMETHODCALLTYPE GetFlags(LONG* flags) override;
  HRESULT STDMETHODCALLTYPE GetParameterInfo(LONG index, BSTR* description, BSTR* valueList) override;

  // Slot 17: closes the drawing job, releases the host object.
  ~clsFctBase() override;

  // Slots 18 to 28.
  virtual HRESULT OnSetOption(LONG option, LONG value);
  virtual HRESULT OnGetOption(LONG option, LONG* value);
  virtual String Name();
  virtual String SyntaxText();
  virtual String GroupName();
  virtual String GroupDescription(const String& group);
  virtual void ParameterCount(LONG* minimum, LONG* maximum);
  virtual void ParameterTypes(LONG* result, LONG* type1, LONG* type2, LONG* type3, LONG* type4);
  // Every function's check: a drawing handle text is the result, whatever the arguments.
  virtual HRESULT Check(String& errorText, LONG* resultType, LONG* resultSubtype, LONG reserved, LONG argumentCount,
                        const VARIANT& argument1, const VARIANT& argument2, const VARIANT& argument3,
                        const VARIANT& argument4);
  // result: the first argument's text on entry, the result text and the handle object
  // made for it on success. handleObject: the object a drawing handle text names, null
  // when the first argument was none.
  virtual HRESULT Evaluate(DrawingResult& result, LONG argumentCount, KImage& picture, ITbAutoReleaseHandle* handleObject,
                           const VARIANT& argument2, const VARIANT& argument3, const VARIANT& argument4) = 0;
  // The help text of the parameter index (empty for indices without one), no values.
  virtual void ParameterInfo(LONG index, String& description, ValueList& values);

  // The text of id in the object's current language.
  String LoadText(LONG id) const;
  LONG LanguageCode() const { return languageCode; }
  HANDLE DrawingJob() const { return drawingJob; }

 private:
  IUnknown* hostObject;  // from Init; one reference held until destruction, never called otherwise
  LONG languageCode;     // host language number; 0 German, -1 from the user settings
  HANDLE drawingJob;
  const FunctionInfo& info;  // after the fields the host binding names, which keep their places
};
