// Drawing into fresh bitmaps for the golden tests.
#include "tests/gdi/render.h"

#include <string.h>

#include <algorithm>
#include <vector>

namespace golden {
namespace {

// Draw gets the depth for the row strides, the bitmap header and the colour table from here. Mono
// and Dib1 share depth 1, so it is the format text from SurfaceName, not the depth, that keeps
// their hashes apart.
int BitsOf(Surface s) {
  switch (s) {
    case Surface::Mono:
    case Surface::Dib1: return 1;
    case Surface::Dib4: return 4;
    case Surface::Dib8: return 8;
    case Surface::Dib16: return 16;
    case Surface::Dib24: return 24;
    case Surface::Dib32: return 32;
  }
  return 1;
}

// Colour tables of the palette sections: black and white; the sixteen standard colours; and
// for 8 bits a table in which no two entries are alike, so that nearest-colour choices show.
void FillColours(int bits, RGBQUAD* colours) {
  // Triples are red, green, blue, while RGBQUAD stores blue first, hence the index order 2, 1, 0
  // where they are copied.
  static const BYTE vga[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                  {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                  {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                  {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  if (bits == 1) {
    colours[0] = RGBQUAD{0, 0, 0, 0};
    colours[1] = RGBQUAD{255, 255, 255, 0};
  } else if (bits == 4) {
    for (int i = 0; i < 16; ++i) colours[i] = RGBQUAD{vga[i][2], vga[i][1], vga[i][0], 0};
  } else if (bits == 8) {
    // Green falls by one per entry, which alone keeps the entries distinct; blue and red wrap
    // modulo 256. Entry 100 gets blue 191 (703 - 512), green 155 and red 84 (2900 - 2816). Forcing
    // entries 0 and 255 to black and white keeps the table free of duplicates, because the entries
    // between them have green 254 down to 1.
    for (int i = 0; i < 256; ++i) colours[i] = RGBQUAD{BYTE(i * 7 + 3), BYTE(255 - i), BYTE(i * 29), 0};
    colours[0] = RGBQUAD{0, 0, 0, 0};
    colours[255] = RGBQUAD{255, 255, 255, 0};
  }
}

// Copies rows of stride bytes (top-down) into canonical form.
Picture Canonical(const char* format, int width, int height, int bits, const BYTE* rows, int stride) {
  Picture p;
  p.format = format;
  p.width = width;
  p.height = height;
  p.bits = bits;
  int rowBytes = p.RowBytes();
  int usedBits = (width * bits) % 8;
  for (int y = 0; y < height; ++y) {
    const BYTE* row = rows + size_t(y) * stride;
    for (int i = 0; i < rowBytes; ++i) {
      BYTE b = row[i];
      // Clears the unused low bits of a row's last byte, since Hash covers whole bytes and stray
      // padding would change it. Ten 1-bit pixels take two bytes with usedBits 2, so the mask is
      // 0xC0; when usedBits is 0 the last byte is full and stays as it is.
      if (i == rowBytes - 1 && usedBits) b &= BYTE(0xFF << (8 - usedBits));
      p.bytes.push_back(b);
    }
  }
  return p;
}

}  // namespace

const char* SurfaceName(Surface s) {
  switch (s) {
    case Surface::Mono: return "mono";
    case Surface::Dib1: return "dib1";
    case Surface::Dib4: return "dib4";
    case Surface::Dib8: return "dib8";
    case Surface::Dib16: return "dib16";
    case Surface::Dib24: return "dib24";
    case Surface::Dib32: return "dib32";
  }
  return "?";
}

Picture Draw(Surface surface, int width, int height, const std::function<void(HDC)>& draw, BYTE fill) {
  const int bits = BitsOf(surface);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = nullptr;
  void* sectionBits = nullptr;
  if (surface == Surface::Mono) {
    // Device bitmaps take rows padded to 16 bits.
    std::vector<BYTE> initial(size_t((width + 15) / 16 * 2) * height, fill);
    bitmap = CreateBitmap(width, height, 1, 1, initial.data());
  } else {
    struct {
      BITMAPINFOHEADER header;
      RGBQUAD colours[256];
    } info;
    // Zeroing also leaves biClrUsed at 0, which means a full table for the depth: 2, 16 or 256
    // entries.
    memset(&info, 0, sizeof info);
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = -height;  // top-down
    info.header.biPlanes = 1;
    info.header.biBitCount = WORD(bits);
    info.header.biCompression = BI_RGB;
    FillColours(bits, info.colours);
    bitmap = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &sectionBits, nullptr, 0);
    // Section rows are padded to 32 bits: 17 pixels of 24 bits need 51 bytes and take 52. The
    // pointer stays null if the section could not be created, and the branch at the end relies on
    // that.
    if (sectionBits) memset(sectionBits, fill, size_t((width * bits + 31) / 32 * 4) * height);
  }
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  draw(dc);
  // GDI may batch calls, so drawing has to be flushed before the section's memory is read
  // directly.
  GdiFlush();
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  // The bitmap must be out of the DC before GetDIBits reads it and before DeleteObject can free
  // it.
  SelectObject(dc, oldBitmap);

  Picture p;
  const int stride = (width * bits + 31) / 32 * 4;
  if (surface == Surface::Mono) {
    struct {
      BITMAPINFOHEADER header;
      RGBQUAD colours[2];
    } info;
    memset(&info, 0, sizeof info);
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    // A negative height asks for the top row first, the order Canonical expects.
    info.header.biHeight = -height;
    info.header.biPlanes = 1;
    info.header.biBitCount = 1;
    info.header.biCompression = BI_RGB;
    // The four extra bytes keep the buffer non-empty when the height is 0.
    std::vector<BYTE> rows(size_t(stride) * height + 4);
    int got = height ? GetDIBits(dc, bitmap, 0, UINT(height), rows.data(), reinterpret_cast<BITMAPINFO*>(&info),
                                 DIB_RGB_COLORS)
                     : 0;
    // A short read yields no rows at all rather than a partly filled picture, and the changed
    // format text gives it a hash of its own. A height of 0 skips the call and still counts as
    // read.
    p = Canonical("mono", width, got == height ? height : 0, 1, rows.data(), stride);
    if (got != height) p.format = "mono-unreadable";
  } else if (sectionBits) {
    p = Canonical(SurfaceName(surface), width, height, bits, static_cast<const BYTE*>(sectionBits), stride);
  } else {
    p.format = std::string(SurfaceName(surface)) + "-not-created";
  }
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return p;
}

std::string SetPixelsOutside(const Picture& p, const RECT& box) {
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      // Right and bottom are exclusive, as in GDI rectangles: a box from 2 to 5 allows columns 2,
      // 3 and 4.
      bool inside = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
      if (!inside && p.Pixel1(x, y)) {
        return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") set outside the shape's rectangle";
      }
    }
  }
  return std::string();
}

// Works in two passes: find the bounds of the set pixels inside box, then compare each pixel there
// with its mirror images. Pixels outside box are ignored here; SetPixelsOutside reports those. Box
// must not start at a negative coordinate, because Pixel1 indexes the bytes directly.
std::string NotSymmetric(const Picture& p, const RECT& box) {
  // About the middle of the pixels that are set: a shape the real GDI draws one pixel
  // smaller than its rectangle is still symmetric in itself.
  LONG left = box.right, right = box.left, top = box.bottom, bottom = box.top;
  for (int y = box.top; y < box.bottom && y < p.height; ++y) {
    for (int x = box.left; x < box.right && x < p.width; ++x) {
      if (!p.Pixel1(x, y)) continue;
      // The bounds start inverted, so the first set pixel fixes all four. With none set they stay
      // inverted, the second pass does not run, and a blank picture passes as symmetric.
      left = std::min<LONG>(left, x), right = std::max<LONG>(right, x + 1);
      top = std::min<LONG>(top, y), bottom = std::max<LONG>(bottom, y + 1);
    }
  }
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      // Right and bottom are one past the last set pixel, hence the - 1. With columns 2 to 4 set,
      // left is 2 and right is 5, so mx is 6 - x: column 2 pairs with 4, and 3 with itself.
      int mx = left + right - 1 - x, my = top + bottom - 1 - y;
      if (p.Pixel1(x, y) != p.Pixel1(mx, y) || p.Pixel1(x, y) != p.Pixel1(x, my)) {
        return "not symmetric at (" + std::to_string(x) + "," + std::to_string(y) + ")";
      }
    }
  }
  return std::string();
}

}  // namespace golden
