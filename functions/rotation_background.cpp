// The rotation's background band, painted by GDI and repeated over the output's rows.
#include "functions/rotation_background.h"

#include <string.h>

#include "image/dib.h"
#include "support/dc.h"

namespace {

constexpr LONG kBandRows = 8;

// Fills the whole section with a solid brush of colour through a memory device context
// compatible with the screen. The section is selected out again before returning, which
// also flushes GDI's batch before the caller reads the pixels directly.
bool FillSection(HBITMAP section, LONG width, LONG height, COLORREF colour) {
  clsCompatDC memory;
  if (!memory.Handle() || !memory.SelectBitmap(section)) return false;
  HBRUSH brush = CreateSolidBrush(colour);
  if (brush) {
    RECT all = {0, 0, width, height};
    FillRect(memory.Handle(), &all, brush);  // answers 1 whatever happened
    DeleteObject(brush);
  }
  memory.RestoreBitmap();
  return brush != nullptr;
}

}  // namespace

RotationBackground::~RotationBackground() {
  if (section_) DeleteObject(section_);
}

bool RotationBackground::Paint(const KBitmapInfo& info, COLORREF colour) {
  KBitmapInfo band = info;
  rows_ = info.header.biHeight < kBandRows ? info.header.biHeight : kBandRows;
  band.header.biHeight = rows_;
  stride_ = (size_t)(((long long)info.header.biWidth * info.header.biBitCount + 31) / 32 * 4);
  void* bits = nullptr;
  section_ = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&band), DIB_RGB_COLORS, &bits, nullptr, 0);
  pixels_ = static_cast<const BYTE*>(bits);
  return section_ && pixels_ && FillSection(section_, band.header.biWidth, rows_, colour);
}

void RotationBackground::FillRows(KDIB& output, LONG y0, LONG y1) const {
  for (LONG y = y0; y < y1; ++y) memcpy(output.origin + (ptrdiff_t)y * output.rowStep, Row(y), (size_t)output.stride);
}

void RotationBackground::Fill(KDIB& output) const { FillRows(output, 0, output.height); }

void RotationBackground::FillAround(KDIB& output, LONG y, size_t from, size_t to) const {
  BYTE* row = output.origin + (ptrdiff_t)y * output.rowStep;
  const BYTE* band = Row(y);
  memcpy(row, band, from);
  memcpy(row + to, band + to, (size_t)output.stride - to);
}
