// The background of a rotation's output as GDI paints it: a band of up to eight rows of
// the output's header and format filled by GDI, whose rows the output's rows repeat. The
// sampling paths paint with it only the bytes of each row that no source pixel covers.
#pragma once
#include <stddef.h>

#include "functions/rotation_engine.h"
#include "platform/win32.h"

class KDIB;

// GDI writes a brush's colour as its nearest table entry, or packed as it packs colours,
// and leaves the row padding and the bits past the last pixel as a new section has them
// (zero). A brush that GDI dithered would vary with the row modulo 8 too (brush patterns
// are 8 x 8), so the band has up to 8 rows and the output's row y (from the top) is the
// band's row y modulo its height, padding included.
class RotationBackground {
 public:
  RotationBackground() = default;
  RotationBackground(const RotationBackground&) = delete;
  RotationBackground& operator=(const RotationBackground&) = delete;
  ~RotationBackground();

  // A band of the header's width and format in colour; false when GDI makes no section of
  // it (a format it does not draw, such as run-length pixels) or cannot fill it.
  bool Paint(const KBitmapInfo& info, COLORREF colour);

  // The output (of the band's width and format) rows [y0, y1), whole rows with padding.
  void FillRows(KDIB& output, LONG y0, LONG y1) const;
  void Fill(KDIB& output) const;
  // Row y's bytes before byte `from` and from byte `to` to the end of its stride (from <= to).
  void FillAround(KDIB& output, LONG y, size_t from, size_t to) const;

 private:
  const BYTE* Row(LONG y) const { return pixels_ + (size_t)(rows_ - 1 - y % rows_) * stride_; }

  HBITMAP section_ = nullptr;
  const BYTE* pixels_ = nullptr;  // bottom-up
  LONG rows_ = 0;
  size_t stride_ = 0;
};
