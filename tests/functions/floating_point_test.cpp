// Results that do not depend on the host's floating-point state: every function on every
// pixel format, with ordinary and extreme arguments, called while the host runs with
// unmasked exceptions, the x87 at single precision, other rounding modes, flush-to-zero
// and denormals-are-zero, or exception flags of its own already raised. Each call gives
// the bytes of the default state (x87 0x027F, MXCSR 0x1F80), raises nothing, and hands
// the host's control words and flags back as they were; the host's GetHandle runs in the
// host's own state. The states are set and read here with instructions of the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <random>

#include "tests/functions/drawing_host.h"

namespace {

using namespace tbxtest;

#if defined(__i386__) || defined(__x86_64__)

struct FpWords {
  uint16_t control;
  uint16_t flags;  // x87 status word bits 0 to 7 and 15: exception flags, summary, busy
  uint32_t mxcsr;
};

bool operator==(const FpWords& a, const FpWords& b) {
  return a.control == b.control && a.flags == b.flags && a.mxcsr == b.mxcsr;
}

std::ostream& operator<<(std::ostream& out, const FpWords& w) {
  char text[64];
  snprintf(text, sizeof text, "x87 control 0x%04x, x87 flags 0x%04x, MXCSR 0x%04x", w.control, w.flags, w.mxcsr);
  return out << text;
}

FpWords ReadWords() {
  FpWords w;
  uint16_t status;
  __asm__ volatile("fnstcw %0" : "=m"(w.control));
  __asm__ volatile("fnstsw %0" : "=m"(status));
  __asm__ volatile("stmxcsr %0" : "=m"(w.mxcsr));
  w.flags = uint16_t(status & 0x80FF);
  return w;
}

// Loads w: the x87 flags through its environment, then the control words.
void LoadWords(const FpWords& w) {
  struct {
    uint16_t control, unused0, status, unused1;
    uint8_t rest[20];
  } environment;
  __asm__ volatile("fnclex; fnstenv %0" : "=m"(environment) : : "memory");
  environment.status = uint16_t((environment.status & ~0x80FF) | w.flags);
  environment.control = w.control;
  __asm__ volatile("fldenv %0" : : "m"(environment) : "memory");
  __asm__ volatile("ldmxcsr %0" : : "m"(w.mxcsr) : "memory");
}

const FpWords kDefault = {0x027F, 0, 0x1F80};

struct HostState {
  const char* name;
  FpWords words;
};

const HostState kHostStates[] = {
    {"unmasked exceptions", {0x1332, 0, 0x1900}},
    {"x87 single precision", {0x007F, 0, 0x1F80}},
    {"x87 toward zero", {0x0E7F, 0, 0x1F80}},
    {"x87 up", {0x0A7F, 0, 0x1F80}},
    {"x87 down", {0x067F, 0, 0x1F80}},
    {"MXCSR toward zero", {0x027F, 0, 0x7F80}},
    {"MXCSR up", {0x027F, 0, 0x5F80}},
    {"MXCSR down", {0x027F, 0, 0x3F80}},
    {"flush-to-zero and denormals-are-zero", {0x027F, 0, 0x9FC0}},
    // Masked flags the host raised before the call: invalid in the x87 (which the module's
    // work may add inexact to), invalid, underflow and inexact in MXCSR.
    {"host's own flags raised", {0x037F, 0x0001, 0x1FB1}},
};

// The call under way, named when the module raises an exception the host unmasked.
std::string gCurrentCall;

extern "C" void OnFloatingPointException(int) {
  fprintf(stderr, "floating-point exception raised in the module during %s\n", gCurrentCall.c_str());
  fflush(stderr);
  _Exit(3);
}

// A handle object of the host's making whose GetHandle records the state it runs in and,
// when told to, leaves another state behind with flags raised (a careless host).
class StateHandle : public TestHandle {
 public:
  explicit StateHandle(HANDLE block) : TestHandle(block) {}
  HANDLE STDMETHODCALLTYPE GetHandle() override {
    seen = ReadWords();
    if (disturb) LoadWords({0x0C7F, 0x003D, 0xFFBF});
    return TestHandle::GetHandle();
  }
  FpWords seen = {};
  bool disturb = false;
};

struct Format {
  const char* name;
  int bitCount;
  uint32_t compression;
  uint32_t masks[3];
};

const Format kFormats[] = {
    {"1-bit", 1, BI_RGB, {}},
    {"2-bit", 2, BI_RGB, {}},
    {"4-bit", 4, BI_RGB, {}},
    {"8-bit", 8, BI_RGB, {}},
    {"8-bit run-length", 8, BI_RLE8, {}},
    {"16-bit 5-5-5", 16, BI_RGB, {}},
    {"16-bit 5-6-5", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}},
    {"16-bit other masks", 16, BI_BITFIELDS, {0x0F00, 0x00F0, 0x000F}},
    {"24-bit", 24, BI_RGB, {}},
    {"32-bit", 32, BI_RGB, {}},
    {"32-bit other masks", 32, BI_BITFIELDS, {0x3FF00000, 0x000FFC00, 0x000003FF}},
};

PictureBuilder PictureOf(const Format& f) {
  const int width = 40, height = 30;
  PictureBuilder dib(f.bitCount, width, height);
  dib.Compression(f.compression);
  if (f.masks[0]) dib.Masks(f.masks[0], f.masks[1], f.masks[2]);
  std::mt19937 random(uint32_t(f.bitCount * 31 + f.compression));
  if (f.bitCount <= 8) {
    std::vector<uint32_t> table;
    for (int i = 0; i < (1 << f.bitCount); ++i) table.push_back(random() & 0xFFFFFF);
    dib.Palette(table);
  }
  if (f.compression == BI_RLE8) {
    // Two runs and the end of the picture.
    dib.Pixels({4, 7, 0, 0, 3, 200, 0, 1}).ImageSizeField(8);
    return dib;
  }
  const uint32_t mask = f.bitCount == 32 ? 0xFFFFFFFF : (1u << f.bitCount) - 1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) dib.Set(x, y, random() & mask);
  return dib;
}

struct FnCall {
  FunctionPosition function;
  const char* text;  // the string argument, or null
  std::vector<double> numbers;
};

std::vector<FnCall> Calls() {
  std::vector<FnCall> calls;
  for (double angle : {1e-40, 3.5e38, 1e300, -1e300, -123.4, 12345.678}) calls.push_back({kRotate, nullptr, {angle}});
  // Ordinary angles, where a rounding mode of the host moved sampled positions.
  for (double angle = 1.3; angle < 360; angle += 7.1) calls.push_back({kRotate, nullptr, {angle}});
  calls.push_back({kMapToGray, nullptr, {}});
  const std::vector<std::vector<double>> maskNumbers = {
      {}, {1e308}, {-1e308, 1e308}, {1e308, -1e308}, {1e-310, 1e-310}, {-1e-310, 1e308}, {2.5, 3.7}, {0.3, 7.0},
  };
  for (const char* shape : {"Circle", "Ellipse", "Oval", "RoundRect", "Polygon", "PolygonWinding", "PolygonFit",
                            "PolygonWindingFit"})
    for (const std::vector<double>& numbers : maskNumbers) calls.push_back({kMask, shape, numbers});
  for (double direction : {1e300, -1e300, 1e-310, 45.0, 315.9}) calls.push_back({kEmboss, nullptr, {direction}});
  for (const char* filter : {"", "standard", "laplace", "gauss", "sharpen"}) calls.push_back({kSmoothe, filter, {}});
  return calls;
}

std::string CallName(const Format& f, const FnCall& c) {
  static const char* const kNames[] = {"BMPRotate", "BMPMapToGray", "BMPMask", "BMPEmboss", "BMPSmoothe"};
  std::string name = std::string(kNames[c.function]) + "(" + f.name;
  if (c.text) name += std::string(", \"") + c.text + "\"";
  for (double n : c.numbers) {
    char number[32];
    snprintf(number, sizeof number, ", %g", n);
    name += number;
  }
  return name + ")";
}

// What one call gave, read after the test's state is back.
struct Outcome {
  HRESULT hr = E_UNEXPECTED;
  bool passedThrough = false;
  std::vector<uint8_t> bytes;  // the result's packed DIB
  FpWords before = {};         // the host's state as the processor holds it
  FpWords after = {};          // the state the call left
  FpWords inGetHandle = {};
};

class FloatingPoint : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    previousHandler = signal(SIGFPE, &OnFloatingPointException);
  }
  void TearDown() override {
    signal(SIGFPE, previousHandler);
    DrawingTest::TearDown();
  }

  // One Execute with the host's state set right before it and read right after it; the
  // test's own state is back before anything else runs.
  Outcome Run(ITbXFunction* function, const PictureBuilder& dib, const FnCall& c, const FpWords& host,
              bool disturb = false) {
    HGLOBAL block = dib.Global();
    StateHandle handle(block);
    handle.disturb = disturb;
    const std::string drawing = HandleTextOf(tbx::HandleTypePackedDib, &handle);
    std::vector<Arg> args;
    args.push_back(Arg::Text(drawing));
    if (c.text) args.push_back(Arg::Text(c.text));
    for (double n : c.numbers) args.push_back(Arg::Number(n));
    const LONG count = LONG(args.size());
    while (args.size() < 4) args.emplace_back();
    VARIANT result;
    VariantInit(&result);
    LONG type = 0, subtype = 0;

    Outcome out;
    const FpWords own = ReadWords();
    LoadWords(host);
    out.before = ReadWords();
    out.hr = function->Execute(&result, &type, &subtype, 0, count, args[0].v, args[1].v, args[2].v, args[3].v);
    out.after = ReadWords();
    LoadWords(own);

    out.inGetHandle = handle.seen;
    if (out.hr == S_OK && result.vt == VT_BSTR) {
      const std::string text = Utf8(result.bstrVal, SysStringLen(result.bstrVal));
      out.passedThrough = text == drawing;
      if (!out.passedThrough) {
        ITbAutoReleaseHandle* made = ObjectOf(text);
        out.bytes = GlobalBytes(static_cast<HGLOBAL>(made->GetHandle()));
        made->Release();
      }
    }
    VariantClear(&result);
    GlobalFree(block);
    return out;
  }

  void (*previousHandler)(int) = SIG_DFL;
};

TEST_F(FloatingPoint, ResultsAndHostStateDoNotDependOnTheHostsState) {
  const std::vector<FnCall> calls = Calls();
  Ref<ITbXFunction> functions[kFunctionCount];
  for (int i = 0; i < kFunctionCount; ++i) functions[i] = Function(i);
  for (const Format& format : kFormats) {
    const PictureBuilder dib = PictureOf(format);
    for (const FnCall& c : calls) {
      const std::string call = CallName(format, c);
      gCurrentCall = call + " in the default state";
      const Outcome reference = Run(functions[c.function].get(), dib, c, kDefault);
      ASSERT_EQ(reference.hr, S_OK) << call;
      EXPECT_EQ(reference.after, reference.before) << call;
      for (const HostState& state : kHostStates) {
        gCurrentCall = call + " under " + state.name;
        const Outcome o = Run(functions[c.function].get(), dib, c, state.words);
        ASSERT_EQ(o.hr, S_OK) << gCurrentCall;
        EXPECT_EQ(o.passedThrough, reference.passedThrough) << gCurrentCall;
        EXPECT_TRUE(o.bytes == reference.bytes) << gCurrentCall << ": other bytes than in the default state";
        EXPECT_EQ(o.after, o.before) << gCurrentCall << ": the host's state did not come back";
        EXPECT_EQ(o.inGetHandle, o.before) << gCurrentCall << ": GetHandle ran in another state";
        if (HasFailure()) return;
      }
    }
  }
}

// A host whose GetHandle leaves another state behind, flags raised: the module's work
// still runs in the default state, and the host's state on entry is what comes back.
TEST_F(FloatingPoint, StateLeftByTheHostsGetHandleIsUndone) {
  Ref<ITbXFunction> rotate = Function(kRotate), mask = Function(kMask);
  const PictureBuilder dib = PictureOf(kFormats[8]);
  const FnCall calls[] = {{kRotate, nullptr, {-123.4}}, {kMask, "RoundRect", {1e308, 3.7}}};
  for (const FnCall& c : calls) {
    ITbXFunction* function = c.function == kRotate ? rotate.get() : mask.get();
    const Outcome reference = Run(function, dib, c, kDefault);
    ASSERT_EQ(reference.hr, S_OK);
    for (const HostState& state : kHostStates) {
      gCurrentCall = CallName(kFormats[8], c) + " under " + state.name + ", GetHandle disturbing";
      const Outcome o = Run(function, dib, c, state.words, true);
      ASSERT_EQ(o.hr, S_OK) << gCurrentCall;
      EXPECT_TRUE(o.bytes == reference.bytes) << gCurrentCall;
      EXPECT_EQ(o.after, o.before) << gCurrentCall;
    }
  }
}

#else

TEST(FloatingPoint, OnlyOnX86) { GTEST_SKIP() << "the floating-point state is that of x86 processors"; }

#endif

}  // namespace
