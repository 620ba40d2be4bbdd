// What a call reports to the trace viewer when it does nothing: a name that selects no
// shape or filter, a drawing passed through because its picture has no pixel access or
// could not be copied in for lack of memory. The test holds the viewer's mailslot before
// the module is loaded, so it runs alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "tests/functions/drawing_host.h"
#include "tests/robust/global_failure.h"

namespace {

using namespace tbxtest;
using Lines = std::vector<std::string>;

class Diagnostics : public DrawingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(viewer.Holds()) << "another viewer holds the trace mailslot";
    DrawingTest::SetUp();
    viewer.Lines();  // what the load reported
  }
  // Calls function once for each allocation of the call failing in turn, with arguments
  // made afresh by makeArgs, until a call has no allocation left to fail; check sees the
  // failing allocation's number, the result and the trace lines of that call.
  template <class MakeArgs, class Check>
  void EachAllocationFailing(ITbXFunction* function, MakeArgs makeArgs, Check check) {
    for (LONG nth = 1;; ++nth) {
      UtilHeapStats before = {}, after = {};
      ASSERT_TRUE(ModuleHeapStats(&before));
      FailAllocation(nth);
      const ExecuteResult r = Execute(function, makeArgs());
      FailAllocation(0);
      ASSERT_TRUE(ModuleHeapStats(&after));
      check(nth, r, viewer.Lines());
      if (after.failures == before.failures) break;
      ASSERT_LT(nth, 1000);
    }
  }
  Viewer viewer;
};

PictureBuilder Flat24() {
  PictureBuilder dib(24, 4, 3);
  dib.Fill(0x336699);
  return dib;
}

TEST_F(Diagnostics, NamesThatSelectNothing) {
  const struct {
    FunctionPosition function;
    const char* name;
    const char* line;  // null: nothing reported
  } cases[] = {
      {kMask, "Star", "qxTB10BM:WRN: BMPMask: no shape is named 'Star'; the whole picture becomes background"},
      {kMask, "", "qxTB10BM:WRN: BMPMask: no shape is named ''; the whole picture becomes background"},
      {kMask, "circle", nullptr},
      {kSmoothe, "BLUR", "qxTB10BM:WRN: BMPSmoothe: no filter is named 'blur'; the picture is not filtered"},
      {kSmoothe, " standard", "qxTB10BM:WRN: BMPSmoothe: no filter is named ' standard'; the picture is not filtered"},
      {kSmoothe, "Gauss", nullptr},
      {kSmoothe, "", nullptr},
      // The host's control characters escaped: no bell rings, no line breaks.
      {kMask, "Ci\arcle",
       "qxTB10BM:WRN: BMPMask: no shape is named 'Ci\\x07rcle'; the whole picture becomes background"},
      {kSmoothe, "A\r\nb\x7F\x1B\t",
       "qxTB10BM:WRN: BMPSmoothe: no filter is named 'a\\x0D\\x0Ab\\x7F\\x1B\\x09'; the picture is not filtered"},
  };
  for (const auto& c : cases) {
    PictureBuilder dib = Flat24();
    std::vector<Arg> name;
    name.push_back(Arg::Text(c.name));
    const ExecuteResult r = CallOnDib(c.function, dib, std::move(name));
    ASSERT_EQ(r.hr, S_OK) << c.name;
    EXPECT_NE(ObjectOf(r.text), nullptr) << c.name << ": still a new drawing";
    EXPECT_EQ(viewer.Lines(), c.line ? Lines{c.line} : Lines()) << c.name;
  }
}

// A drawing handle text that names no object is quoted with its control characters escaped.
TEST_F(Diagnostics, HandleTextNamingNoObjectQuotedEscaped) {
  const ExecuteResult r = Call(kMapToGray, "<0x20000007:0x10\a\n>");
  EXPECT_EQ(r.text, "<0x20000007:0x10\a\n>");
  EXPECT_EQ(viewer.Lines(),
            Lines{"qxTB10BM:WRN: drawing handle text <0x20000007:0x10\\x07\\x0A> names no handle object: "
                  "the object is not in committed, readable, writable memory"});
}

// A run-length picture cannot be turned; an angle without a single-precision value turns
// nothing. Both hand the drawing back and say why.
TEST_F(Diagnostics, RotatePassingThrough) {
  // 2 x 1, 8 bits, run-length: two pixels of index 1, end of picture.
  std::vector<uint8_t> rle(40 + 16 + 4, 0);
  Put32(&rle[0], 40);
  Put32(&rle[4], 2);
  Put32(&rle[8], 1);
  Put16(&rle[12], 1);
  Put16(&rle[14], 8);
  Put32(&rle[16], BI_RLE8);
  Put32(&rle[20], 4);
  Put32(&rle[32], 4);
  const uint8_t stream[4] = {2, 1, 0, 1};
  memcpy(&rle[56], stream, 4);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, rle.size());
  memcpy(GlobalLock(block), rle.data(), rle.size());
  GlobalUnlock(block);
  TestHandle handle(block);
  const std::string runLength = HandleTextOf(tbx::HandleTypePackedDib, &handle);
  std::vector<Arg> angle;
  angle.push_back(Arg::Number(30));
  ExecuteResult r = Call(kRotate, runLength, std::move(angle));
  EXPECT_EQ(r.text, runLength);
  EXPECT_EQ(viewer.Lines(),
            Lines{"qxTB10BM:WRN: BMPRotate: the picture has no pixel access; the drawing passes through unchanged"});
  GlobalFree(block);

  PictureBuilder dib = Flat24();
  for (double degrees : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e39}) {
    angle.clear();
    angle.push_back(Arg::Number(degrees));
    HGLOBAL picture = dib.Global();
    TestHandle flat(picture);
    const std::string text = HandleTextOf(tbx::HandleTypePackedDib, &flat);
    r = Call(kRotate, text, std::move(angle));
    EXPECT_EQ(r.text, text) << degrees;
    EXPECT_EQ(viewer.Lines(), Lines{"qxTB10BM:WRN: BMPRotate: the angle has no single-precision value; the drawing "
                                    "passes through unchanged"})
        << degrees;
    GlobalFree(picture);
  }
  angle.clear();
  angle.push_back(Arg::Number(30));
  r = CallOnDib(kRotate, dib, std::move(angle));
  EXPECT_NE(ObjectOf(r.text), nullptr);
  EXPECT_EQ(viewer.Lines(), Lines());
}

// Every allocation of a call fails once in turn: each time the drawing comes back unchanged
// for lack of memory to copy its picture in, the trace says so.
TEST_F(Diagnostics, PassThroughForLackOfMemory) {
  PictureBuilder dib = Flat24();
  HGLOBAL block = dib.Global();
  TestHandle handle(block);
  const std::string text = HandleTextOf(tbx::HandleTypePackedDib, &handle);
  const std::string said = "qxTB10BM:WRN: BMPMapToGray: no memory for the picture of " + text +
                           "; the drawing passes through unchanged";
  Ref<ITbXFunction> function = Function(kMapToGray);
  int passedThrough = 0;
  EachAllocationFailing(
      function.get(),
      [&] {
        std::vector<Arg> args;
        args.push_back(Arg::Text(text));
        return args;
      },
      [&](LONG nth, const ExecuteResult& r, const Lines& lines) {
        const bool reported = std::find(lines.begin(), lines.end(), said) != lines.end();
        const bool passed = r.hr == S_OK && r.text == text;
        EXPECT_EQ(reported, passed) << "allocation " << nth << ": " << r.text;
        if (passed) ++passedThrough;
      });
  EXPECT_GT(passedThrough, 0) << "no allocation failure let the drawing pass through";
  GlobalFree(block);
}

// Every allocation of a rotation fails once in turn: when the output cannot be had, the
// drawing comes back unchanged and the trace names the turned size.
TEST_F(Diagnostics, RotatePassesThroughWithoutMemoryForItsOutput) {
  PictureBuilder dib = Flat24();
  HGLOBAL block = dib.Global();
  TestHandle handle(block);
  const std::string text = HandleTextOf(tbx::HandleTypePackedDib, &handle);
  const std::string copyIn = "qxTB10BM:WRN: BMPRotate: no memory for the picture of " + text +
                             "; the drawing passes through unchanged";
  const std::string output =
      "qxTB10BM:WRN: BMPRotate: no bitmap of 3 x 4 pixels for the turned picture; the drawing passes through unchanged";
  Ref<ITbXFunction> function = Function(kRotate);
  int outputRefused = 0;
  EachAllocationFailing(
      function.get(),
      [&] {
        std::vector<Arg> args;
        args.push_back(Arg::Text(text));
        args.push_back(Arg::Number(90));
        return args;
      },
      [&](LONG nth, const ExecuteResult& r, const Lines& lines) {
        if (r.hr == S_OK && r.text == text) {
          EXPECT_TRUE(lines == Lines{copyIn} || lines == Lines{output}) << "allocation " << nth << ": " << lines.size();
          if (lines == Lines{output}) ++outputRefused;
        } else if (r.hr == S_OK) {
          Drop(r.text);
        }
      });
  EXPECT_GT(outputRefused, 0) << "no allocation failure refused the output";
  GlobalFree(block);
}

// Each global allocation of a call failing in turn: without a result block before the work,
// or without memory to fit it to the result after it, the drawing passes through with S_OK
// and the trace says why. An 8-bit picture with a short table keeps room for a completed
// one, so its block is fitted when its indices stay within the table.
TEST_F(Diagnostics, PassThroughWithoutGlobalMemoryForTheResult) {
  ASSERT_TRUE(globalfail::Install(module)) << "the module's global memory calls were not found";
  PictureBuilder dib(8, 4, 3);
  dib.Palette({0x000000, 0xFF0000, 0x00FF00, 0xFFFFFF}).Fill(1);
  HGLOBAL block = dib.Global();
  TestHandle handle(block);
  const std::string text = HandleTextOf(tbx::HandleTypePackedDib, &handle);
  const struct {
    FunctionPosition function;
    const char* name;
  } calls[] = {{kMapToGray, nullptr}, {kSmoothe, "gauss"}, {kSmoothe, "blur"}};
  for (const auto& c : calls) {
    Ref<ITbXFunction> function = Function(c.function);
    LONG nth = 1;
    for (;; ++nth) {
      std::vector<Arg> args;
      args.push_back(Arg::Text(text));
      if (c.name) args.push_back(Arg::Text(c.name));
      globalfail::FailNth(nth);
      const ExecuteResult r = Execute(function.get(), std::move(args));
      const bool fired = globalfail::Fired();
      globalfail::FailNth(0);
      const Lines lines = viewer.Lines();
      if (!fired) break;
      EXPECT_EQ(r.hr, S_OK) << c.function << ", global allocation " << nth;
      EXPECT_EQ(r.text, text) << c.function << ", global allocation " << nth;
      EXPECT_FALSE(lines.empty()) << c.function << ", global allocation " << nth << ": nothing said";
      ASSERT_LT(nth, 100);
    }
    EXPECT_GE(nth, 3) << c.function << ": the result block was not fitted";
  }
  GlobalFree(block);
}

}  // namespace
