// clsFctBase: one formula function as the host sees it (ITbXFunction). The base class
// implements every host slot once; the five functions supply their name, parameter
// counts and types, check, evaluation and parameter help through slots 20 and 24 to 28.
//
// Table of virtual slots: 1 to 16 ITbXFunction, 17 the destructor, 18 OnSetOption,
// 19 OnGetOption, 20 Name, 21 SyntaxText, 22 GroupName, 23 GroupDescription,
// 24 ParameterCount, 25 ParameterTypes, 26 Check, 27 Evaluate, 28 ParameterInfo.
#pragma once
#include "functions/value_list.h"
#include "include/tbx/abi.h"
#include "support/heap.h"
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

class clsFctBase : public ITbXFunction, public HeapAllocated {
 public:
  // Opens the object's drawing job; counts the object as live.
  clsFctBase();

  // Slots 1 to 16.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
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
  virtual ~clsFctBase();

  // Slots 18 to 28.
  virtual HRESULT OnSetOption(LONG option, LONG value);
  virtual HRESULT OnGetOption(LONG option, LONG* value);
  virtual String Name() = 0;
  virtual String SyntaxText();
  virtual String GroupName();
  virtual String GroupDescription(const String& group);
  virtual void ParameterCount(LONG* minimum, LONG* maximum) = 0;
  virtual void ParameterTypes(LONG* result, LONG* type1, LONG* type2, LONG* type3, LONG* type4) = 0;
  virtual HRESULT Check(String& errorText, LONG* resultType, LONG* resultSubtype, LONG reserved, LONG argumentCount,
                        const VARIANT& argument1, const VARIANT& argument2, const VARIANT& argument3,
                        const VARIANT& argument4) = 0;
  // result: the first argument's text on entry, the result text and the handle object
  // made for it on success. handleObject: the object a drawing handle text names, null
  // when the first argument was none.
  virtual HRESULT Evaluate(DrawingResult& result, LONG argumentCount, KImage& picture, ITbAutoReleaseHandle* handleObject,
                           const VARIANT& argument2, const VARIANT& argument3, const VARIANT& argument4) = 0;
  virtual void ParameterInfo(LONG index, String& description, ValueList& values) = 0;

  // The text of id in the object's current language.
  String LoadText(LONG id) const;
  LONG LanguageCode() const { return languageCode; }
  HANDLE DrawingJob() const { return drawingJob; }

 protected:
  // Building blocks of the five functions' slots, from their metadata.
  static String NameOf(const FunctionInfo& info);
  static void CountOf(const FunctionInfo& info, LONG* minimum, LONG* maximum);
  static void TypesOf(const FunctionInfo& info, LONG* result, LONG* type1, LONG* type2, LONG* type3, LONG* type4);
  // Every function's check: a drawing handle text is the result, whatever the arguments.
  static HRESULT CheckDrawingResult(LONG* resultType, LONG* resultSubtype);
  // The help text of a parameter index (empty for indices without one).
  void TextOf(const FunctionInfo& info, LONG index, String& description) const;

 private:
  LONG refCount;
  IUnknown* hostObject;  // from Init; one reference held until destruction, never called otherwise
  LONG languageCode;     // host language number; 0 German, -1 from the user settings
  HANDLE drawingJob;
};
