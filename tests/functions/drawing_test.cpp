// Drawing arguments and results through the host ABI: the drawing reference and the
// drawing handle text in, the handle object and its text out, the result record, nesting,
// pass-through of what cannot be decoded, and running out of module heap.
#include <gtest/gtest.h>

#include <regex>

#include "tests/functions/drawing_host.h"

namespace {

using namespace tbxtest;

// 2 x 2, 24 bits: red, green / blue, white (top row first).
PictureBuilder Colours24() {
  PictureBuilder dib(24, 2, 2);
  dib.Set(0, 0, 0xFF0000).Set(1, 0, 0x00FF00).Set(0, 1, 0x0000FF).Set(1, 1, 0xFFFFFF);
  return dib;
}

const std::regex kResultText("<0x20000007:0x[0-9a-f]{8,}>");

TEST_F(DrawingTest, ResultTextNamesANewHandleObjectThatOwnsThePicture) {
  const ExecuteResult r = Call(kMapToGray, Sample("landscape.png"));
  ASSERT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.type, tbx::TypeDrawing);
  EXPECT_EQ(r.subtype, tbx::HandleTypePackedDib);
  EXPECT_EQ(r.tag, VT_BSTR);
  EXPECT_TRUE(std::regex_match(r.text, kResultText)) << r.text;
  // The digits are the object's address, written whole.
  ITbAutoReleaseHandle* object = ObjectOf(r.text);
  EXPECT_EQ(r.text, HandleTextOf(tbx::HandleTypePackedDib, object));
  EXPECT_EQ(object->GetType(), tbx::HandleTypePackedDib);
  ITbAutoReleaseHandle* asked = nullptr;
  EXPECT_EQ(object->QueryInterface(tbx::IID_ITbAutoReleaseHandle, reinterpret_cast<void**>(&asked)), S_OK);
  EXPECT_EQ(asked, object);
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(object->QueryInterface(tbx::IID_ITbXFunction, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(object->Release(), 1u);  // the reference taken by QueryInterface

  const DibView picture = Picture(r.text);
  EXPECT_EQ(picture.Width(), 160);
  EXPECT_EQ(picture.Height(), 120);
  EXPECT_EQ(picture.BitCount(), 24);
  const uint32_t p = picture.Pixel(10, 10);
  EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);
  EXPECT_EQ(p & 0xFF, p >> 16);
  // GetHandle leaves the picture with the object.
  EXPECT_EQ(Picture(r.text).bytes, picture.bytes);
}

// The packed DIB lives as long as its handle object: a Release that leaves a reference
// keeps it, the last one gives the block back to the module, which builds the next result
// of its size in it (result_blocks_test).
TEST_F(DrawingTest, LastReleaseOfTheHandleObjectLetsThePictureGo) {
  PictureBuilder dib(24, 2, 2);
  const ExecuteResult r = CallOnDib(kMapToGray, dib);
  ASSERT_EQ(r.hr, S_OK);
  ITbAutoReleaseHandle* object = ObjectOf(r.text);
  const HGLOBAL block = static_cast<HGLOBAL>(object->GetHandle());
  const std::vector<uint8_t> bytes = GlobalBytes(block);
  ASSERT_GT(bytes.size(), 0u);
  EXPECT_EQ(object->AddRef(), 2u);
  Drop(r.text);
  EXPECT_EQ(GlobalBytes(block), bytes) << "a Release that left a reference let the picture go";
  EXPECT_EQ(object->Release(), 0u);
  const ExecuteResult next = CallOnDib(kMapToGray, dib);
  ASSERT_EQ(next.hr, S_OK);
  EXPECT_EQ(ObjectOf(next.text)->GetHandle(), block) << "the last Release did not give the block back";
}

TEST_F(DrawingTest, NestedHandleTextIsReadThroughGetHandleAndLeftAlone) {
  const ExecuteResult inner = Call(kMapToGray, Sample("landscape.png"));
  ASSERT_EQ(inner.hr, S_OK);
  const std::vector<uint8_t> before = Picture(inner.text).bytes;
  ITbAutoReleaseHandle* first = ObjectOf(inner.text);

  Ref<ITbXFunction> emboss = Function(kEmboss);
  std::vector<Arg> args;
  args.push_back(Arg::Text(inner.text));
  args.push_back(Arg::Number(90));
  const ExecuteResult embossed = Execute(emboss.get(), std::move(args));
  ASSERT_EQ(embossed.hr, S_OK);
  EXPECT_TRUE(std::regex_match(embossed.text, kResultText));
  EXPECT_NE(embossed.text, inner.text);
  // The first object keeps its picture and its single reference.
  EXPECT_EQ(Picture(inner.text).bytes, before);
  EXPECT_EQ(first->AddRef(), 2u);
  EXPECT_EQ(first->Release(), 1u);
  EXPECT_NE(Picture(embossed.text).bytes, before);
}

// Every function works on a copy of its picture: the host's block keeps its bytes, a
// result used as the picture of a second function keeps its bytes and its one reference
// (either with its image-size field filled in when it was 0), and neither is left locked. An 8-bit picture with a
// table of 4 entries comes out of the first call with that table and gets it completed
// by the functions that write index 255.
TEST_F(DrawingTest, PicturesHandedInStayAsTheyWere) {
  PictureBuilder colours = Colours24();
  PictureBuilder indexed(8, 5, 4);
  indexed.Palette({0x000000, 0xFF0000, 0x00FF00, 0xFFFFFF});
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) indexed.Set(x, y, uint32_t(x + y) % 4);
  struct Use {
    FunctionPosition function;
    const char* text;
    double number;
  } const uses[] = {
      {kRotate, nullptr, 30}, {kMapToGray, nullptr, 0}, {kMask, "Circle", 0}, {kEmboss, nullptr, 45}, {kSmoothe, "gauss", 0},
  };
  auto argumentsOf = [](const Use& c) {
    std::vector<Arg> more;
    if (c.text) more.push_back(Arg::Text(c.text));
    else if (c.function != kMapToGray) more.push_back(Arg::Number(c.number));
    return more;
  };
  for (PictureBuilder* dib : {&colours, &indexed}) {
    for (const Use& first : uses) {
      const std::string name = std::to_string(dib->BitCount()) + "-bit picture, function " + std::to_string(first.function);
      HGLOBAL block = dib->Global();
      TestHandle handle(block);
      const ExecuteResult inner = Call(first.function, HandleTextOf(tbx::HandleTypePackedDib, &handle), argumentsOf(first));
      ASSERT_EQ(inner.hr, S_OK) << name;
      std::vector<uint8_t> hosts = dib->Packed();
      Put32(&hosts[20], uint32_t(dib->Stride() * dib->Height()));
      EXPECT_EQ(GlobalBytes(block), hosts) << name << ": the host's block";
      EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 0u) << name << ": the host's block";
      GlobalFree(block);

      ITbAutoReleaseHandle* held = ObjectOf(inner.text);
      ASSERT_NE(held, nullptr) << name;
      const HGLOBAL heldBlock = static_cast<HGLOBAL>(held->GetHandle());
      // A result with image-size field 0 (a rotation's) gets it filled in, as the host's.
      std::vector<uint8_t> before = GlobalBytes(heldBlock);
      const DibView view(before);
      if (Get32(&before[20]) == 0) Put32(&before[20], uint32_t(view.Stride() * view.Height()));
      for (const Use& second : uses) {
        const ExecuteResult outer = Call(second.function, inner.text, argumentsOf(second));
        const std::string nested = name + ", then function " + std::to_string(second.function);
        ASSERT_EQ(outer.hr, S_OK) << nested;
        EXPECT_TRUE(std::regex_match(outer.text, kResultText)) << nested;
        EXPECT_NE(outer.text, inner.text) << nested;
        EXPECT_EQ(held->GetHandle(), heldBlock) << nested;
        EXPECT_EQ(GlobalBytes(heldBlock), before) << nested << ": the first result";
        EXPECT_EQ(GlobalFlags(heldBlock) & GMEM_LOCKCOUNT, 0u) << nested << ": the first result";
        EXPECT_EQ(held->AddRef(), 2u) << nested;
        EXPECT_EQ(held->Release(), 1u) << nested;
        Drop(outer.text);
      }
      Drop(inner.text);
    }
  }
}

TEST_F(DrawingTest, HandleObjectsOfTheHostAreDecodedByTheirType) {
  PictureBuilder dib = Colours24();
  HGLOBAL block = dib.Global();
  TestHandle handle(block);
  const ExecuteResult r = Call(kMapToGray, HandleTextOf(tbx::HandleTypePackedDib, &handle));
  ASSERT_EQ(r.hr, S_OK);
  EXPECT_EQ(handle.getHandleCalls, 1);
  EXPECT_EQ(handle.otherCalls, 0) << "no reference taken or dropped";
  EXPECT_EQ(handle.refCount, 1);
  const DibView grey = Picture(r.text);
  EXPECT_EQ(grey.Pixel(0, 0), 0x4D4D4Du);  // red: 77
  EXPECT_EQ(grey.Pixel(1, 0), 0x959595u);  // green: 149
  EXPECT_EQ(grey.Pixel(0, 1), 0x1D1D1Du);  // blue: 29
  EXPECT_EQ(grey.Pixel(1, 1), 0xFFFFFFu);
  // The host's picture is not changed, except that its image-size field is filled in.
  std::vector<uint8_t> expected = dib.Packed();
  Put32(&expected[20], 16);
  EXPECT_EQ(GlobalBytes(block), expected);
  GlobalFree(block);
}

// A bitmap handle is converted by GDI to 24 bits, whatever the bitmap's own format.
TEST_F(DrawingTest, BitmapHandleObjectsArriveAsTwentyFourBitPictures) {
  struct Case {
    int bitCount;
    uint32_t pixel;     // the bitmap's first pixel, in its own format
    uint32_t expected;  // the grey 24-bit pixel that results
  } cases[] = {{24, 0xFF0000, 0x4D4D4D}, {32, 0x0000FF, 0x1D1D1D}};
  HDC screen = GetDC(nullptr);
  for (const Case& c : cases) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 3;
    info.bmiHeader.biHeight = -2;  // top-down: the first stored pixel is the top-left one
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = WORD(c.bitCount);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    memcpy(bits, &c.pixel, size_t(c.bitCount / 8));
    TestHandle handle(bitmap);
    const ExecuteResult r = Call(kMapToGray, HandleTextOf(tbx::HandleTypeBitmap, &handle));
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(handle.getHandleCalls, 1);
    EXPECT_EQ(handle.otherCalls, 0);
    const DibView grey = Picture(r.text);
    EXPECT_EQ(grey.BitCount(), 24) << c.bitCount;
    EXPECT_EQ(grey.Width(), 3);
    EXPECT_EQ(grey.Height(), 2);
    EXPECT_EQ(grey.Pixel(0, 0), c.expected) << c.bitCount;
    EXPECT_EQ(grey.Pixel(1, 0), 0u) << c.bitCount;
    DeleteObject(bitmap);
  }
  ReleaseDC(nullptr, screen);

  // A monochrome device bitmap: set bits are white, clear bits black.
  const BYTE rows[4] = {0x80, 0x00, 0x40, 0x00};  // 16-bit rows: pixel 0 of row 0, pixel 1 of row 1
  HBITMAP mono = CreateBitmap(2, 2, 1, 1, rows);
  ASSERT_NE(mono, nullptr);
  TestHandle handle(mono);
  const ExecuteResult r = Call(kMapToGray, HandleTextOf(tbx::HandleTypeBitmap, &handle));
  ASSERT_EQ(r.hr, S_OK);
  const DibView grey = Picture(r.text);
  EXPECT_EQ(grey.Pixel(0, 0), 0xFFFFFFu);
  EXPECT_EQ(grey.Pixel(1, 0), 0u);
  EXPECT_EQ(grey.Pixel(0, 1), 0u);
  EXPECT_EQ(grey.Pixel(1, 1), 0xFFFFFFu);
  DeleteObject(mono);
}

// Texts that name no picture come back exactly as they were given, and the object they
// name (if any) is not called.
TEST_F(DrawingTest, UndecodableDrawingsPassThroughUnchanged) {
  PictureBuilder dib = Colours24();
  HGLOBAL block = dib.Global();
  TestHandle handle(block);
  const std::string address = HandleTextOf(0, &handle).substr(12);  // "0x...>"
  const std::vector<std::string> texts = {
      "",
      "no such file.png",
      Sample("make_samples.py"),  // a file, but no picture
      "<0x20000003:" + address,
      "<0x20000001:" + address,
      "<0x20000002:" + address,
      "<0x20000005:" + address,
      "<0x20000006:" + address,
      "<0x20000000:" + address,
      "<0x20000008:" + address,
      "<0x00000007:" + address,
      "<0x20000007:0x00000000>",
      "<0x20000007:0>",
      "<0x20000007>",
      "<0x20000004:garbage>",
      "<",
  };
  for (FunctionPosition f : {kMapToGray, kSmoothe}) {
    for (const std::string& text : texts) {
      const ExecuteResult r = Call(f, text);
      EXPECT_EQ(r.hr, S_OK) << text;
      EXPECT_EQ(r.tag, VT_BSTR) << text;
      EXPECT_EQ(r.text, text);
      EXPECT_EQ(r.type, tbx::TypeDrawing);
      EXPECT_EQ(r.subtype, tbx::HandleTypePackedDib);
    }
  }
  EXPECT_EQ(handle.getHandleCalls, 0);
  EXPECT_EQ(handle.otherCalls, 0);

  // A null string in the first record reads as the empty text.
  Ref<ITbXFunction> function = Function(kMapToGray);
  std::vector<Arg> args;
  args.push_back(Arg::NullText());
  const ExecuteResult r = Execute(function.get(), std::move(args));
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.tag, VT_BSTR);
  EXPECT_EQ(r.text, "");
  GlobalFree(block);
}

// The numbers of a handle text are read with automatic base and stop at the first
// character that cannot continue them.
TEST_F(DrawingTest, HandleTextNumbersAreReadWithAutomaticBase) {
  PictureBuilder dib = Colours24();
  HGLOBAL block = dib.Global();
  TestHandle handle(block);
  const unsigned long long a = static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&handle));
  char octal[40], decimal[40], upper[40], blanks[40], plus[40];
  snprintf(octal, sizeof octal, "<04000000007:0%llo>", a);
  snprintf(decimal, sizeof decimal, "<536870919:%llu>", a);
  snprintf(upper, sizeof upper, "<0X20000007:0X%llX>", a);
  snprintf(blanks, sizeof blanks, "< \t0x20000007: 0x%llx", a);  // no closing ">" needed
  snprintf(plus, sizeof plus, "<+0x20000007:+0x%llxzz>", a);
  int calls = 0;
  for (const char* text : {octal, decimal, upper, blanks, plus}) {
    const ExecuteResult r = Call(kMapToGray, text);
    ASSERT_EQ(r.hr, S_OK) << text;
    EXPECT_EQ(handle.getHandleCalls, ++calls) << text;
    EXPECT_TRUE(std::regex_match(r.text, kResultText)) << text;
  }
  // A type or address past its width saturates and names nothing.
  const ExecuteResult big = Call(kMapToGray, "<0x120000007:" + HandleTextOf(0, &handle).substr(12));
  EXPECT_EQ(big.text, "<0x120000007:" + HandleTextOf(0, &handle).substr(12));
  EXPECT_EQ(handle.getHandleCalls, calls);
  GlobalFree(block);
}

TEST_F(DrawingTest, ResultRecordTakesTheTextAsPlatformString) {
  Ref<ITbXFunction> function = Function(kMapToGray);
  const std::string path = Sample("tiles.bmp");

  // A string record: its string is replaced.
  VARIANT result;
  VariantInit(&result);
  result.vt = VT_BSTR;
  result.bstrVal = SysAllocString(Utf16("old text").data());
  std::vector<Arg> args;
  args.push_back(Arg::Text(path));
  ExecuteResult r = Execute(function.get(), std::move(args), &result);
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(result.vt, VT_BSTR);
  EXPECT_TRUE(std::regex_match(r.text, kResultText)) << r.text;
  VariantClear(&result);

  // A record of another type: overwritten with a new string, tagged as one.
  for (VARTYPE tag : {VARTYPE(VT_EMPTY), VARTYPE(VT_R8), VARTYPE(VT_I4)}) {
    VariantInit(&result);
    result.vt = tag;
    result.dblVal = 12.5;
    std::vector<Arg> again;
    again.push_back(Arg::Text("no such file"));
    r = Execute(function.get(), std::move(again), &result);
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(result.vt, VT_BSTR) << tag;
    EXPECT_EQ(r.text, "no such file");
    VariantClear(&result);
  }
}

// Running out of module heap anywhere in a call fails it or passes the drawing through;
// either way nothing is left behind and the result record is untouched on failure.
TEST_F(DrawingTest, OutOfModuleHeapAtEveryAllocation) {
  Ref<ITbXFunction> function = Function(kSmoothe);
  PictureBuilder dib = Colours24();
  HGLOBAL block = dib.Global();
  TestHandle handle(block);
  const std::string text = HandleTextOf(tbx::HandleTypePackedDib, &handle);
  const DWORD blocksBefore = LiveBlocks();
  bool succeeded = false, failed = false;
  for (LONG nth = 1; nth < 40 && !succeeded; ++nth) {
    FailAllocation(nth);
    VARIANT result;
    VariantInit(&result);
    result.vt = VT_I4;
    result.lVal = 42;
    std::vector<Arg> args;
    args.push_back(Arg::Text(text));
    const ExecuteResult r = Execute(function.get(), std::move(args), &result);
    FailAllocation(0);
    if (r.hr == S_OK) {
      EXPECT_EQ(r.tag, VT_BSTR);
      // Either the new picture or, when the copy-in failed, the argument itself.
      if (r.text != text) {
        EXPECT_TRUE(std::regex_match(r.text, kResultText)) << nth;
        succeeded = true;
        Drop(r.text);
      }
    } else {
      failed = true;
      EXPECT_EQ(r.hr, E_FAIL) << nth;
      EXPECT_EQ(r.type, -1) << nth;
      EXPECT_EQ(result.vt, VT_I4) << nth;
      EXPECT_EQ(result.lVal, 42) << nth;
    }
    VariantClear(&result);
    EXPECT_EQ(LiveBlocks(), blocksBefore) << "allocation " << nth;
  }
  EXPECT_TRUE(succeeded);
  EXPECT_TRUE(failed) << "no allocation of the result failed";
  GlobalFree(block);
}

}  // namespace
