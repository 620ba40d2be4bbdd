// One full round of a host's work with the loaded module (see round.h).
#include "tests/robust/round.h"

namespace robust {

using tbxtest::GlobalBytes;
using tbxtest::Ref;
using tbxtest::Slot;

namespace {

// Language codes the rounds cycle through: every stored language, one without texts,
// and -1 (from the settings).
const LONG kLanguages[] = {0, 1, 8, 11, 12, 13, 17, 18, 19, 21, 24, 25, 29, 30, 32, 33, 37, 38, 40, 48, -1};
// CallsOf indexes this table with n % 9 and kFilters with n % 6, so adding or removing a name
// means changing the divisor there too.
const char* const kShapes[] = {"Circle", "Ellipse", "Oval", "RoundRect", "Polygon", "PolygonWinding", "PolygonFit",
                               "PolygonWindingFit", "no such shape"};
const char* const kFilters[] = {"standard", "laplace", "gauss", "sharpen", "", "no such filter"};
// The order is that of the enumerator: the same index 0 to 4 selects the name here, the flag in
// works, the pointer in functions and RoundCall::function.
const char* const kFunctionNames[] = {"BMPRotate", "BMPMapToGray", "BMPMask", "BMPEmboss", "BMPSmoothe"};

// Two packed DIBs alike but for an image-size field that one of them had filled in.
bool SameDib(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return false;
  // Offset 20 is the image size in a BITMAPINFOHEADER. A 12-byte core header has no such field,
  // and there the same bytes would be colours or pixels, so they stay part of the comparison. The
  // first picture is taken by value because it is patched here.
  if (a.size() >= 24 && tbxtest::Get32(a.data()) != 12) memcpy(&a[20], &b[20], 4);
  return a == b;
}

// The white frame BMPEmboss draws (SetPixelAt with 0xFFFFFFFF cut to the pixel): on an
// 8-, 24- or 32-bit packed DIB as the module returns it. An 8-bit picture whose table is
// shorter than 256 entries then names index 255 beyond it, so the result's table is
// extended with the grey ramp (entry i = grey i).
void Frame(std::vector<uint8_t>& bytes) {
  const tbxtest::DibView view(bytes);
  const int bits = view.BitCount(), w = view.Width(), h = view.Height();
  if (bits != 8 && bits != 24 && bits != 32) return;
  const size_t pixel = size_t(bits / 8);
  for (int y = 0; y < h; ++y) {
    // Row points into the view's bytes; the subtraction gives the row's offset, which is then
    // applied to the caller's buffer, the one to be written.
    uint8_t* row = const_cast<uint8_t*>(view.Row(y)) - view.bytes.data() + bytes.data();
    for (int x = 0; x < w; ++x) {
      if (y == 0 || y == h - 1 || x == 0 || x == w - 1) memset(row + size_t(x) * pixel, 0xFF, pixel);
    }
  }
  const size_t entries = view.TableEntries();
  if (bits != 8 || entries >= 256 || w == 0 || h == 0) return;
  std::vector<uint8_t> ramp;
  for (size_t i = entries; i < 256; ++i) ramp.insert(ramp.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
  // Done after the frame is drawn, because the insertion moves the pixel rows and would make the
  // offsets used above wrong. A table of 6 entries gains 250, which is 1000 bytes. The colour
  // count at offset 32 lies in the header before the insertion point, so it can be set afterwards.
  bytes.insert(bytes.begin() + long(view.HeaderBlock()), ramp.begin(), ramp.end());
  tbxtest::Put32(&bytes[32], 256);
}

std::string Hex(HRESULT hr) {
  char text[16];
  snprintf(text, sizeof text, "0x%08lx", (unsigned long)hr);
  return text;
}

}  // namespace

static RoundCall CallOf(int function, int picture, double number1 = 0, double number2 = 0, const char* name = "") {
  RoundCall c;
  c.function = function;
  c.picture = picture;
  c.number1 = number1;
  c.number2 = number2;
  c.name = name;
  return c;
}

// The calls depend on n alone, so a round can be repeated exactly; n must not be negative, since
// it indexes tables through a remainder. With six pictures, round 0 greys picture 0, smooths that
// result, embosses picture 1, rotates picture 2 by -359.5, masks picture 3 as "Circle" and rotates
// the masked one by 90. The differing divisors keep changing which picture meets which argument
// from round to round.
std::vector<RoundCall> Round::CallsOf(int n) const {
  const int p = int(pictures.Count());
  const std::vector<RoundCall> calls = {
      CallOf(1, n % p),                                           // BMPMapToGray
      CallOf(4, -1, 0, 0, kFilters[n % 6]),                       // BMPSmoothe of the grey picture
      CallOf(3, (n + 1) % p, double(n % 400) - 20),               // BMPEmboss
      CallOf(0, (n + 2) % p, double(n % 720) - 360 + 0.5),        // BMPRotate
      CallOf(2, (n + 3) % p, double(n % 7) * 3, double(n % 5) - 1, kShapes[n % 9]),  // BMPMask
      CallOf(0, -1, 90),                                          // BMPRotate of the masked picture
  };
  std::vector<RoundCall> working;
  for (const RoundCall& call : calls) {
    // A dropped call hands on no result: without BMPMask, the closing rotation works on the result
    // of the rotation before it.
    if (works[call.function]) working.push_back(call);
  }
  return working;
}

// Executes each function once on picture 0 and clears its flag in works when no text result comes
// back. Call it once, before the first Run: CallsOf reads the flags, and a second call would add
// the same names to leftOut again. An ASSERT that fails leaves only this method, with the
// functions not yet reached still marked as working.
void Round::ProbeFunctions() {
  Ref<IClassFactory> factory;
  Ref<ITbXBase> extension;
  Ref<ITbXENUMFct> enumerator;
  ASSERT_EQ(getClassObject(tbx::CLSID_qxTB10BM, tbx::IID_ClassFactory, factory.out()), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, tbx::IID_ITbXBase, extension.out()), S_OK);
  ASSERT_EQ(extension->QueryInterface(tbx::IID_ITbXENUMFct, enumerator.out()), S_OK);
  for (int i = 0; i < 5; ++i) {
    Ref<ITbXFunction> f;
    ULONG fetched = 0;
    ASSERT_EQ(enumerator->Next(1, f.typed(), &fetched), S_OK);
    LONG types[5];
    f->GetTypes(&types[0], &types[1], &types[2], &types[3], &types[4]);
    std::vector<Arg> args;
    args.push_back(Arg::Text(pictures.Text(0)));
    // Argument k has its type in types[k + 1]; argument 0 is the drawing. Four arguments are
    // passed whatever the function takes, and those of another type stay empty.
    for (int k = 1; k < 4; ++k) {
      if (types[k + 1] == tbx::TypeString) args.push_back(Arg::Text(k == 1 ? "Circle" : "standard"));
      else if (types[k + 1] == tbx::TypeNumber) args.push_back(Arg::Number(8));
      else args.emplace_back();
    }
    VARIANT result;
    VariantInit(&result);
    LONG type = 0, subtype = 0;
    LONG minimum = 0, maximum = 0;
    f->GetParameterCount(&minimum, &maximum);
    const HRESULT hr = f->Execute(&result, &type, &subtype, 0, maximum, args[0].v, args[1].v, args[2].v, args[3].v);
    if (hr == S_OK && result.vt == VT_BSTR) {
      const std::string text = Utf8(result.bstrVal, SysStringLen(result.bstrVal));
      // The result arrives with a reference that belongs to the receiver; unless it is released
      // here, the object would still be alive when the rounds check that nothing is.
      if (ITbAutoReleaseHandle* object = tbxtest::ObjectOf(text)) object->Release();
    } else {
      works[i] = false;
      leftOut.push_back(kFunctionNames[i]);
    }
    VariantClear(&result);
  }
  // The probes all used picture 0, so its call count starts again from zero for the rounds.
  pictures.Handle(0).getHandleCalls = 0;
}

// Checks and executes one function, then judges the outcome. On success, drawing and inputPicture
// are replaced by the result, which is how a following call with picture -1 gets its input; on
// each early return they keep their old values, so that call goes on with the last good drawing.
// Result objects are added to received, and the caller has to release them.
void Round::ExecuteStep(ITbXFunction* f, ITbXFunction* grey, const RoundCall& call, const std::string& step,
                        std::string* drawing, std::vector<uint8_t>* inputPicture, RoundReport& report,
                        std::vector<ITbAutoReleaseHandle*>& received) {
  LONG types[5];
  f->GetTypes(&types[0], &types[1], &types[2], &types[3], &types[4]);
  LONG minimum = 0, maximum = 0;
  f->GetParameterCount(&minimum, &maximum);
  std::vector<Arg> args;
  args.push_back(Arg::Text(*drawing));
  int numbers = 0;
  for (int k = 1; k < 4; ++k) {
    // The first numeric parameter gets number1 and any later one number2, wherever they stand
    // among the arguments; a string parameter gets the call's name.
    if (types[k + 1] == tbx::TypeString) args.push_back(Arg::Text(call.name));
    else if (types[k + 1] == tbx::TypeNumber) args.push_back(Arg::Number(numbers++ == 0 ? call.number1 : call.number2));
    else args.emplace_back();
  }

  // CheckCall first, as the report generator does.
  Slot error;
  LONG type = 0, subtype = 0;
  HRESULT hr = f->CheckCall(&error, &type, &subtype, 0, maximum, args[0].v, args[1].v, args[2].v, args[3].v);
  if (hr != S_OK || type != tbx::TypeDrawing || subtype != tbx::HandleTypePackedDib) {
    // A refused CheckCall does not end the step: Execute is still tried and judged separately.
    if (failureExpected && hr == E_OUTOFMEMORY) report.failedSteps.push_back(step + " CheckCall");
    else report.Problem(step, "CheckCall gave " + Hex(hr));
  }

  VARIANT result;
  VariantInit(&result);
  // The record is filled with a known value, so that a failed Execute that writes to it can be
  // told from one that leaves it alone.
  result.vt = VT_I4;
  result.lVal = 42;
  // CheckCall has used both variables; clearing them means that a -1 found below was set by
  // Execute.
  type = subtype = 0;
  hr = f->Execute(&result, &type, &subtype, 0, maximum, args[0].v, args[1].v, args[2].v, args[3].v);
  // Has to come before the next line, which overwrites the recorded input. After an earlier step
  // failed, this step may start from another picture than it did in the clean round, and its
  // result then cannot be compared. With nothing recorded the input counts as the same.
  const bool sameInput = !recorded.count(step + " input") || SameDib(recorded[step + " input"], *inputPicture);
  if (!failureExpected) recorded[step + " input"] = *inputPicture;

  if (hr != S_OK) {
    if (!failureExpected || hr != E_FAIL) report.Problem(step, "Execute gave " + Hex(hr));
    if (type != -1) report.Problem(step, "a failed Execute left the result type at " + std::to_string(type));
    if (result.vt != VT_I4 || result.lVal != 42) report.Problem(step, "a failed Execute changed the result record");
    report.failedSteps.push_back(step + " Execute");
    VariantClear(&result);
    return;
  }
  if (result.vt != VT_BSTR || type != tbx::TypeDrawing || subtype != tbx::HandleTypePackedDib) {
    report.Problem(step, "Execute succeeded without a drawing result");
    VariantClear(&result);
    return;
  }
  const std::string text = Utf8(result.bstrVal, SysStringLen(result.bstrVal));
  VariantClear(&result);
  if (text == *drawing) {
    // The drawing passed through: only when the picture could not be copied in.
    if (!failureExpected) report.Problem(step, "the drawing passed through unchanged");
    // No new object came back, so nothing is added to received.
    report.failedSteps.push_back(step + " passed through");
    return;
  }
  ITbAutoReleaseHandle* object = tbxtest::ObjectOf(text);
  if (!object || object->GetType() != tbx::HandleTypePackedDib) {
    report.Problem(step, "the result " + text + " names no handle object");
    return;
  }
  // Kept before the bytes are read and compared, so the object is released at the end of the round
  // even when a problem is reported below.
  received.push_back(object);
  const std::vector<uint8_t> bytes = GlobalBytes(static_cast<HGLOBAL>(object->GetHandle()));
  if (!failureExpected) {
    recorded[step] = bytes;
    if (call.function == 3 && grey) {
      // What BMPEmboss gives when its filter finds no work buffer: the grey picture,
      // framed. BMPMapToGray makes the grey picture.
      std::string greyDrawing = *drawing;
      std::vector<uint8_t> greyInput = *inputPicture;
      RoundCall greyCall = call;
      greyCall.function = 1;
      RoundReport ignored;
      std::vector<ITbAutoReleaseHandle*> greyReceived;
      // Runs BMPMapToGray on the same input and leaves the grey picture in greyInput. The null
      // grey argument stops the recursion after one level, the longer step name keeps its records
      // apart from those of the emboss step, and its problems go to a report that is dropped.
      ExecuteStep(grey, nullptr, greyCall, step + " grey", &greyDrawing, &greyInput, ignored, greyReceived);
      if (!greyReceived.empty()) {
        std::vector<uint8_t> unfiltered = greyInput;
        Frame(unfiltered);
        recorded[step + " unfiltered"] = unfiltered;
      }
      // These objects are not in the round's received list, so they are released here.
      for (ITbAutoReleaseHandle* object : greyReceived) object->Release();
    }
  } else if (sameInput && recorded.count(step) && !SameDib(bytes, recorded[step])) {
    if (SameDib(bytes, *inputPicture)) {
      report.failedSteps.push_back(step + " unchanged");  // the picture could not be processed
    } else if (recorded.count(step + " unfiltered") && SameDib(bytes, recorded[step + " unfiltered"])) {
      report.failedSteps.push_back(step + " grey and framed, unfiltered");  // no work buffer for the filter
    } else {
      report.Problem(step, "the result picture differs from the one without failure");
    }
  }
  *drawing = text;
  *inputPicture = bytes;
}

// Walks from the class factory to the functions, uses them and releases everything. The keys in
// recorded name the step but not n, so each clean round overwrites the one before; a round with
// failureExpected has to follow a clean round of the same n, or it is compared with results of
// other arguments.
RoundReport Round::Run(int n) {
  RoundReport report;
  // Out-pointers are set to a marker first: a failing slot must null them.
  void* const kMarker = reinterpret_cast<void*>(UINT_PTR(0x5A5A5A50));
  IClassFactory* factory = static_cast<IClassFactory*>(kMarker);
  HRESULT hr = getClassObject(tbx::CLSID_qxTB10BM, tbx::IID_ClassFactory, reinterpret_cast<void**>(&factory));
  if (hr != S_OK) {
    if (!failureExpected || hr != E_OUTOFMEMORY) report.Problem("DllGetClassObject", Hex(hr));
    if (factory) report.Problem("DllGetClassObject", "failed without nulling its out-pointer");
    report.failedSteps.push_back("DllGetClassObject");
    return report;
  }
  ITbXBase* extension = static_cast<ITbXBase*>(kMarker);
  hr = factory->CreateInstance(nullptr, tbx::IID_ITbXBase, reinterpret_cast<void**>(&extension));
  ITbXENUMFct* enumerator = static_cast<ITbXENUMFct*>(kMarker);
  ITbXFunction* functions[5] = {};
  ULONG fetched = 0;
  std::vector<ITbAutoReleaseHandle*> received;
  if (hr != S_OK) {
    if (!failureExpected || hr != E_OUTOFMEMORY) report.Problem("CreateInstance", Hex(hr));
    if (extension) report.Problem("CreateInstance", "failed without nulling its out-pointer");
    report.failedSteps.push_back("CreateInstance");
    // The pointers can still hold the marker, and the releases at the end would call through it;
    // null makes them skip it.
    extension = nullptr;
    enumerator = nullptr;
  } else {
    hr = extension->QueryInterface(tbx::IID_ITbXENUMFct, reinterpret_cast<void**>(&enumerator));
    if (hr != S_OK) {
      if (!failureExpected || hr != E_OUTOFMEMORY) report.Problem("enumerator", Hex(hr));
      if (enumerator) report.Problem("enumerator", "failed without nulling its out-pointer");
      report.failedSteps.push_back("enumerator");
      enumerator = nullptr;
    }
  }
  if (enumerator) {
    hr = enumerator->Next(5, functions, &fetched);
    if (hr != S_OK || fetched != 5) {
      // Too few functions are acceptable when memory ran out, but a failure that still claims all
      // five is not.
      if (!failureExpected || hr != E_OUTOFMEMORY || fetched >= 5) {
        report.Problem("Next", Hex(hr) + " with " + std::to_string(fetched) + " functions");
      }
      report.failedSteps.push_back("Next");
    }
  }

  // The calls index functions by fixed position, so a partly filled array is not used, only
  // released.
  if (fetched == 5) {
    const LONG language = kLanguages[n % (sizeof kLanguages / sizeof kLanguages[0])];
    for (ITbXFunction* const& f : functions) {
      hr = f->SetOption(tbx::OptionLanguage, language);
      if (hr != S_OK) report.Problem("SetOption", Hex(hr));
      // The metadata a host shows: a slot that fails for lack of memory stays as it was.
      Slot name, syntax, group;
      const HRESULT texts[3] = {f->GetName(&name), f->GetSyntax(&syntax), f->GetGroupName(&group)};
      // The slots are looked at only after all three calls have returned, because the calls are
      // what fill them.
      const bool nulls[3] = {name.IsNull(), syntax.IsNull(), group.IsNull()};
      const std::string got[3] = {name.Text(), syntax.Text(), group.Text()};
      for (int i = 0; i < 3; ++i) {
        // f refers to the array element itself, so the subtraction gives its position: "text 8 2
        // 0" is the name of the third function in language 8.
        const std::string key = "text " + std::to_string(language) + " " + std::to_string(&f - functions) + " " + std::to_string(i);
        if (texts[i] == S_OK) {
          // A text that succeeds is the whole text.
          const std::vector<uint8_t> value(got[i].begin(), got[i].end());
          if (!failureExpected) recorded[key] = value;
          else if (recorded.count(key) && recorded[key] != value) report.Problem("texts", "\"" + got[i] + "\" instead of the whole text");
          continue;
        }
        if (!failureExpected || texts[i] != E_OUTOFMEMORY) report.Problem("texts", Hex(texts[i]));
        if (!nulls[i]) report.Problem("texts", "a failed text slot was written");
        report.failedSteps.push_back("texts");
      }
      LONG minimum = 0, maximum = 0, types[5];
      if (f->GetParameterCount(&minimum, &maximum) != S_OK ||
          f->GetTypes(&types[0], &types[1], &types[2], &types[3], &types[4]) != S_OK) {
        report.Problem("metadata", "parameter count or types refused");
      }
    }

    std::string drawing;
    std::vector<uint8_t> input;
    const std::vector<RoundCall> calls = CallsOf(n);
    for (size_t i = 0; i < calls.size(); ++i) {
      const RoundCall& call = calls[i];
      // A call with its own picture starts a new chain; with -1, drawing and input stay as the
      // previous step left them.
      if (call.picture >= 0) {
        drawing = pictures.Text(size_t(call.picture));
        input = pictures.Bytes(size_t(call.picture));
      }
      const std::string step = "call " + std::to_string(i) + " " + kFunctionNames[call.function];
      ExecuteStep(functions[call.function], functions[1], call, step, &drawing, &input, report, received);
    }
  }

  // Everything received is released once; each handle object goes with it.
  for (ITbAutoReleaseHandle* object : received) {
    // Release returns the remaining count, so anything but 0 means that a second reference is
    // still held somewhere.
    if (object->Release() != 0) report.Problem("release", "a result handle outlived its one reference");
  }
  // Counting to fetched also releases the functions of an incomplete Next.
  for (ULONG i = 0; i < fetched; ++i) functions[i]->Release();
  if (enumerator) enumerator->Release();
  if (extension) extension->Release();
  factory->Release();
  return report;
}

}  // namespace robust
