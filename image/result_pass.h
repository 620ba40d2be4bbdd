// The one pass of an operation into a picture's result block: where the operation can
// read the pixels where they are, it writes their rows into the block once; where it
// cannot, the pixels are copied into the block and the operation works on them there.
#pragma once
#include <string.h>

#include "image/dib.h"

namespace result_pass {

// The bytes of the pixel array at from that lie outside its rows' pixels, copied to the
// one at to (the picture's layout): the padding after each stored row's pixels and the
// bytes after the last stored row. Requires picture.RowsInBounds().
void CopyBesidePixels(const KDIB& picture, const BYTE* from, BYTE* to);

// The result of an operation in picture's result block, byte for byte what
// CopyIntoResultBlock followed by inPlace() gives. When the pixels are not in the block
// yet, the block is reserved (one reserved already is used); when direct(to) holds for
// its pixel array to, writeRows(from, to) reads the stored rows at from, where they are,
// and writes at least every stored row's pixels at to, the same layout; the pass copies
// the bytes beside them and makes the block the picture's pixel array. Otherwise the
// pixels are copied into the block and inPlace() works on them there. direct(to) may
// hold only for a picture whose rows are in bounds. False, picture unchanged, when global
// memory has no result block.
template <class Direct, class WriteRows, class InPlace>
bool IntoResultBlock(KDIB& picture, Direct direct, WriteRows writeRows, InPlace inPlace) {
  if (!picture.HoldsResultBlock()) {
    BYTE* const to = picture.ReserveResultBlock();
    if (!to) return false;
    const BYTE* const from = picture.bits;
    const bool written = direct(static_cast<const BYTE*>(to));
    if (written) {
      writeRows(from, to);
      CopyBesidePixels(picture, from, to);
    } else {
      memcpy(to, from, (size_t)picture.imageSize);
    }
    picture.UseResultBlock();
    if (written) return true;
  }
  inPlace();
  return true;
}

}  // namespace result_pass
