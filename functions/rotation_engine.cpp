// Rotation engine: bounding box from truncated single-precision corners, an output
// picture of the source's format in its result block, filled with the background that
// GDI paints, and sampling of the nearest source pixel by mapping each output pixel back
// into the source.
#include "functions/rotation_engine.h"

#include "functions/rotation_background.h"
#include "functions/rotation_bitmap.h"
#include "functions/rotation_sampling.h"
#include "image/dib.h"
#include "include/dib/checked_size.h"
#include "include/dib/header_view.h"

namespace {

DWORD CompressionOf(const KDIB& dib) {
  return dibview::HeaderView::InMemory(dib.header).Compression();
}

// Writes one byte of each 4 KiB page of the output's pixels, in address order. The first
// touch of a page of a fresh block zeroes it, and zeroing inside the tiles' loop evicts the
// source lines the tiles share: measured under Wine with execute_timing, BMPRotate 30 of a
// 4000 x 3000 24-bit picture took about 44 ms with this pass and 52 ms without. On Linux,
// whose result blocks lie on huge pages, the pass costs about 1 ms of 10 there. The
// sampling writes every byte afterwards, these ones included.
void TouchPages(KDIB& output) {
  for (LONG at = 0; at < output.imageSize; at += 4096) output.bits[at] = 0;
}

}  // namespace

void RotateImage(const KImage& source, const AffineMatrix& transform, COLORREF background, KImage& output) {
  if (!source.bits || !source.header || source.width <= 0 || source.height <= 0) return;
  RotationFrame frame;
  const bool framed = FrameOf(transform, source.width, source.height, &frame);
  // A picture must hold its rows in a LONG's worth of bytes; larger sizes cannot be
  // created, like a size of zero.
  DWORD stride, bytes;
  if (!framed || frame.width == 0 || frame.height == 0 || !DibStrideFits(frame.width, source.bitCount, &stride) ||
      !MulAddFits((LONG)stride, frame.height, 0, &bytes)) {
    return;
  }

  KBitmapInfo info;
  MakeBitmapInfo(&info, frame.width, frame.height, (WORD)source.bitCount, CompressionOf(source));
  CopySourceColours(source, &info);
  // GDI paints the background into a band first: a format it cannot draw gives no output
  // before any picture-sized memory is taken. Built in its result block, the output
  // needs no picture-sized section copied out afterwards: a 4000 x 3000 24-bit picture's
  // whole call took about 87 -> 74 ms at 30 degrees and 39 -> 30 ms at 90 on Linux, 220
  // -> 150 ms and 92 -> 58 ms under Wine (medians on a busy machine).
  RotationBackground band;
  if (!band.Paint(info, background) || !output.AttachResultBlock(&info)) return;

  // The fast paths paint each row's background only around its run; the per-pixel path
  // samples over the background painted everywhere.
  ParallelogramMap map;
  map.Build(frame.p0, frame.p1, frame.p2, source.width, source.height);
  TouchPages(output);
  if (!(source.bitCount == 24 ? SampleFixed24(source, output, map, &band) : SampleMapped(source, output, map, &band))) {
    band.Fill(output);
    SamplePerPixel(source, output, map);
  }
}
