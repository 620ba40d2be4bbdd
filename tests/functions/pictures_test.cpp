// BMPMapToGray, BMPEmboss and BMPSmoothe through the host ABI on small pictures handed in
// through handle objects of the test's making, and on the sample files.
#include <gtest/gtest.h>

#include <random>

#include "tests/functions/drawing_host.h"

namespace {

using namespace tbxtest;

// The pixel values of a result, top row first.
std::vector<uint32_t> Pixels(const DibView& view) {
  std::vector<uint32_t> out;
  for (int y = 0; y < view.Height(); ++y)
    for (int x = 0; x < view.Width(); ++x) out.push_back(view.Pixel(x, y));
  return out;
}

std::vector<uint32_t> Pixels(PictureBuilder& dib) {
  return Pixels(DibView(std::vector<uint8_t>(dib.Packed())));
}

PictureBuilder RandomDib(int bitCount, int width, int height, uint32_t seed, std::vector<uint32_t> masks = {}) {
  PictureBuilder dib(bitCount, width, height);
  if (!masks.empty()) dib.Masks(masks[0], masks[1], masks[2]);
  if (bitCount <= 8) dib.Palette(std::vector<uint32_t>(size_t(1) << bitCount, 0x808080));
  std::mt19937 random(seed);
  const uint32_t mask = bitCount == 32 ? 0xFFFFFFFF : (1u << bitCount) - 1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) dib.Set(x, y, random() & mask);
  return dib;
}

using Pictures = DrawingTest;

// ---- BMPMapToGray ------------------------------------------------------------------------

TEST_F(Pictures, MapToGrayKeepsFormatSizeAndPaletteIndices) {
  const ExecuteResult r = Call(kMapToGray, Sample("tiles.bmp"));
  ASSERT_EQ(r.hr, S_OK);
  const DibView grey = Picture(r.text);
  EXPECT_EQ(grey.BitCount(), 8);
  std::vector<uint8_t> file;
  {
    FILE* f = fopen(Sample("tiles.bmp").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    int c;
    while ((c = fgetc(f)) != EOF) file.push_back(uint8_t(c));
    fclose(f);
  }
  const DibView original(std::vector<uint8_t>(file.begin() + 14, file.end()));
  EXPECT_EQ(grey.Width(), original.Width());
  EXPECT_EQ(grey.Height(), original.Height());
  EXPECT_EQ(Pixels(grey), Pixels(original)) << "indices kept";
  ASSERT_EQ(grey.TableEntries(), original.TableEntries());
  for (size_t i = 0; i < grey.TableEntries(); ++i) {
    const uint32_t c = original.Colour(i);
    const uint32_t g = ((c >> 16) * 77 + ((c >> 8) & 0xFF) * 150 + (c & 0xFF) * 29 + 128) >> 8;
    EXPECT_EQ(grey.Colour(i), g * 0x010101) << i;
  }
}

TEST_F(Pictures, MapToGrayReturnsOtherFormatsUnchangedAsNewDrawing) {
  PictureBuilder bitfields(16, 3, 2);
  bitfields.Masks(0x0F00, 0x00F0, 0x000F).Fill(0x0ABC);
  const ExecuteResult r = CallOnDib(kMapToGray, bitfields);
  ASSERT_EQ(r.hr, S_OK);
  const DibView out = Picture(r.text);
  EXPECT_EQ(Pixels(out), Pixels(bitfields));
  EXPECT_EQ(out.BitCount(), 16);
}

// ---- BMPEmboss ---------------------------------------------------------------------------

// A 3 x 3 grey picture whose top row is 200 and the rest 100: only the centre is computed.
// Bottom-up, the stored row before the centre is the row below on screen. Angle 0
// (direction 0: +1 below, -1 above) gives (100 - 200) / 2 + 128 = 78; angle 180 the
// opposite, 178; a top-down picture mirrors the two.
TEST_F(Pictures, EmbossLightsFromTheAngleAndFramesInWhite) {
  struct Case {
    bool topDown;
    double angle;
    uint32_t centre;
  } cases[] = {{false, 0, 78}, {false, 180, 178}, {true, 0, 178}, {true, 180, 78}, {false, 90, 128}};
  for (const Case& c : cases) {
    PictureBuilder dib(24, 3, 3);
    if (c.topDown) dib.TopDown();
    dib.Fill(0x646464);
    for (int x = 0; x < 3; ++x) dib.Set(x, 0, 0xC8C8C8);
    std::vector<Arg> angle;
    angle.push_back(Arg::Number(c.angle));
    const ExecuteResult r = CallOnDib(kEmboss, dib, std::move(angle));
    ASSERT_EQ(r.hr, S_OK);
    const DibView out = Picture(r.text);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) {
        const uint32_t expected = (x == 1 && y == 1) ? c.centre * 0x010101 : 0xFFFFFF;
        EXPECT_EQ(out.Pixel(x, y), expected) << "angle " << c.angle << " top-down " << c.topDown << " at " << x << "," << y;
      }
  }
}

// The angles of each direction give the same picture as the direction's first angle, and
// the eight directions give eight different pictures of a single bright dot.
TEST_F(Pictures, EmbossAnglesSelectEightDirections) {
  std::vector<std::vector<uint32_t>> byDirection;
  auto emboss = [&](double angle) {
    PictureBuilder dot(24, 5, 5);
    dot.Fill(0x202020).Set(2, 2, 0xE0E0E0);
    std::vector<Arg> args;
    args.push_back(Arg::Number(angle));
    const ExecuteResult r = CallOnDib(kEmboss, dot, std::move(args));
    EXPECT_EQ(r.hr, S_OK) << angle;
    std::vector<uint32_t> pixels = Pixels(Picture(r.text));
    Drop(r.text);
    return pixels;
  };
  for (int d = 0; d < 8; ++d) byDirection.push_back(emboss(45.0 * d));
  for (int a = 0; a < 8; ++a)
    for (int b = a + 1; b < 8; ++b) EXPECT_NE(byDirection[size_t(a)], byDirection[size_t(b)]) << a << " and " << b;
  const struct {
    double angle;
    int direction;
  } table[] = {{44, 0}, {44.9, 0}, {359.9, 7}, {360, 0}, {405, 1}, {-1, 7}, {-45, 7}, {-46, 6}, {-360, 0},
               {-0.5, 0}, {134.99, 2}, {1e300, 2}, {-1e300, 5}};
  for (const auto& t : table) EXPECT_EQ(emboss(t.angle), byDirection[size_t(t.direction)]) << t.angle;
}

TEST_F(Pictures, EmbossByFormat) {
  // A flat picture becomes grey 128 inside a one-pixel white frame; 32 bits keep the
  // fourth byte inside and get 255 in the frame; 8 bits are filtered on their indices and
  // framed with index 255.
  struct Case {
    int bitCount;
    uint32_t fill, inside, frame;
  } cases[] = {{24, 0x336699, 0x808080, 0xFFFFFF}, {32, 0x40336699, 0x40808080, 0xFFFFFFFF}, {8, 7, 128, 255}};
  for (const Case& c : cases) {
    PictureBuilder dib(c.bitCount, 4, 3);
    if (c.bitCount == 8) dib.Palette(std::vector<uint32_t>(256, 0xFF0000));
    dib.Fill(c.fill);
    std::vector<Arg> angle;
    angle.push_back(Arg::Number(45));
    const ExecuteResult r = CallOnDib(kEmboss, dib, std::move(angle));
    ASSERT_EQ(r.hr, S_OK);
    const DibView out = Picture(r.text);
    ASSERT_EQ(out.BitCount(), c.bitCount);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        const bool frame = x == 0 || y == 0 || x == 3 || y == 2;
        EXPECT_EQ(out.Pixel(x, y), frame ? c.frame : c.inside) << c.bitCount << " bits at " << x << "," << y;
      }
    if (c.bitCount == 8) {
      EXPECT_EQ(out.Colour(0), 0x4D4D4Du) << "palette turned grey";
    }
  }

  // One pixel wide or high, or two by two: all frame.
  for (const auto& size : {std::make_pair(1, 4), std::make_pair(4, 1), std::make_pair(2, 2), std::make_pair(1, 1)}) {
    PictureBuilder dib(24, size.first, size.second);
    dib.Fill(0x123456);
    std::vector<Arg> angle;
    angle.push_back(Arg::Number(0));
    const ExecuteResult r = CallOnDib(kEmboss, dib, std::move(angle));
    for (uint32_t p : Pixels(Picture(r.text))) EXPECT_EQ(p, 0xFFFFFFu) << size.first << " x " << size.second;
  }

  // 1, 4 and 16 bits per pixel, and 32-bit bit fields with other masks than 8-8-8:
  // colours untouched, returned as a new drawing.
  std::vector<PictureBuilder> untouched = {RandomDib(1, 5, 4, 1), RandomDib(4, 5, 4, 2), RandomDib(16, 5, 4, 3),
                                RandomDib(32, 5, 4, 4, {0xFF, 0xFF00, 0xFF0000})};
  for (PictureBuilder& dib : untouched) {
    std::vector<Arg> angle;
    angle.push_back(Arg::Number(90));
    const ExecuteResult r = CallOnDib(kEmboss, dib, std::move(angle));
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_NE(ObjectOf(r.text), nullptr);
    const DibView out = Picture(r.text);
    EXPECT_EQ(Pixels(out), Pixels(dib)) << dib.BitCount();
    for (size_t i = 0; i < dib.Palette().size(); ++i) EXPECT_EQ(out.Colour(i), 0x808080u);
  }
}

// ---- BMPSmoothe --------------------------------------------------------------------------

TEST_F(Pictures, SmootheByName) {
  PictureBuilder dib = RandomDib(24, 6, 5, 11);
  auto smoothe = [&](std::vector<Arg> more, LONG count = -1) {
    HGLOBAL block = dib.Global();
    TestHandle handle(block);
    Ref<ITbXFunction> function = Function(kSmoothe);
    std::vector<Arg> args;
    args.push_back(Arg::Text(HandleTextOf(tbx::HandleTypePackedDib, &handle)));
    for (Arg& a : more) args.push_back(std::move(a));
    const ExecuteResult r = Execute(function.get(), std::move(args), nullptr, count);
    EXPECT_EQ(r.hr, S_OK);
    GlobalFree(block);
    std::vector<uint32_t> pixels = Pixels(Picture(r.text));
    Drop(r.text);
    return pixels;
  };
  auto named = [&](const char* name) {
    std::vector<Arg> args;
    args.push_back(Arg::Text(name));
    return smoothe(std::move(args));
  };
  const std::vector<uint32_t> original = Pixels(dib);
  const std::vector<uint32_t> smoothed = smoothe({});
  EXPECT_NE(smoothed, original);
  EXPECT_EQ(named(""), smoothed);
  EXPECT_EQ(named("standard"), smoothed);
  EXPECT_EQ(named("STANDARD"), smoothed);
  {
    std::vector<Arg> args;
    args.push_back(Arg::NullText());
    EXPECT_EQ(smoothe(std::move(args), 2), smoothed) << "a null string is the empty name";
  }
  {
    std::vector<Arg> args;
    args.push_back(Arg::Text("laplace"));
    EXPECT_EQ(smoothe(std::move(args), 1), smoothed) << "the name counts only with two arguments";
  }
  std::vector<std::vector<uint32_t>> filters = {smoothed};
  for (const char* name : {"laplace", "gauss", "sharpen"}) {
    filters.push_back(named(name));
    EXPECT_NE(filters.back(), original) << name;
    for (size_t i = 0; i + 1 < filters.size(); ++i) EXPECT_NE(filters[i], filters.back()) << name;
  }
  EXPECT_EQ(named("LaPlAcE"), filters[1]);
  EXPECT_EQ(named("Gauss"), filters[2]);
  EXPECT_EQ(named("SHARPEN"), filters[3]);
  for (const char* name : {"Smooth", " standard", "standard ", "blur", "laplace\t"}) EXPECT_EQ(named(name), original) << name;
}

TEST_F(Pictures, SmootheByFormat) {
  // Laplace over a flat area gives the offset: 128 per 8-bit channel, 0x4210 in 5-5-5,
  // 0x8410 in 5-6-5; the border keeps its pixels and 32 bits keep the fourth byte.
  struct Case {
    int bitCount;
    bool masks565;
    uint32_t fill, inside;
  } cases[] = {{24, false, 0x336699, 0x808080}, {32, false, 0x77336699, 0x77808080}, {8, false, 9, 128},
               {16, false, 0x1234, 0x4210},     {16, true, 0x1234, 0x8410}};
  for (const Case& c : cases) {
    PictureBuilder dib(c.bitCount, 4, 4);
    if (c.bitCount == 8) dib.Palette(std::vector<uint32_t>(256, 0x0000FF));
    if (c.masks565) dib.Masks(0xF800, 0x07E0, 0x001F);
    dib.Fill(c.fill);
    std::vector<Arg> name;
    name.push_back(Arg::Text("laplace"));
    const ExecuteResult r = CallOnDib(kSmoothe, dib, std::move(name));
    ASSERT_EQ(r.hr, S_OK);
    const DibView out = Picture(r.text);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        const bool border = x == 0 || y == 0 || x == 3 || y == 3;
        EXPECT_EQ(out.Pixel(x, y), border ? c.fill : c.inside) << c.bitCount << " bits at " << x << "," << y;
      }
  }
  // Pictures one or two pixels high, and formats the filters refuse, come back unfiltered.
  std::vector<PictureBuilder> unfiltered = {RandomDib(24, 5, 1, 5), RandomDib(24, 5, 2, 6), RandomDib(32, 1, 5, 7),
                                 RandomDib(1, 8, 5, 8), RandomDib(4, 5, 5, 9),
                                 RandomDib(16, 5, 5, 10, {0x0F00, 0x00F0, 0x000F})};
  for (PictureBuilder& dib : unfiltered) {
    const ExecuteResult r = CallOnDib(kSmoothe, dib);
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(Pixels(Picture(r.text)), Pixels(dib)) << dib.BitCount() << " bits, " << dib.Width() << " x " << dib.Height();
  }
}

// The samples in all three of their formats go through every function of this unit, alone
// and nested.
TEST_F(Pictures, SamplesThroughEveryFunction) {
  for (const char* sample : {"landscape.png", "badge.png", "tiles.bmp"}) {
    const ExecuteResult grey = Call(kMapToGray, Sample(sample));
    ASSERT_EQ(grey.hr, S_OK) << sample;
    ASSERT_NE(ObjectOf(grey.text), nullptr) << sample;
    std::vector<Arg> angle;
    angle.push_back(Arg::Number(45));
    const ExecuteResult embossed = Call(kEmboss, grey.text, std::move(angle));
    ASSERT_EQ(embossed.hr, S_OK) << sample;
    std::vector<Arg> name;
    name.push_back(Arg::Text("gauss"));
    const ExecuteResult smoothed = Call(kSmoothe, embossed.text, std::move(name));
    ASSERT_EQ(smoothed.hr, S_OK) << sample;
    const DibView a = Picture(grey.text), b = Picture(smoothed.text);
    EXPECT_EQ(a.Width(), b.Width()) << sample;
    EXPECT_EQ(a.Height(), b.Height()) << sample;
    EXPECT_EQ(a.BitCount(), b.BitCount()) << sample;
  }
}

}  // namespace
