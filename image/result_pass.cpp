// The bytes a pass into the result block copies beside the rows it writes.
#include "image/result_pass.h"

namespace result_pass {

void CopyBesidePixels(const KDIB& picture, const BYTE* from, BYTE* to) {
  const size_t stride = (size_t)picture.stride;
  const size_t pixelBytes = ((size_t)picture.width * TraitsOf(picture.format).bitsPerPixel + 7) / 8;
  if (pixelBytes < stride) {
    for (size_t y = 0; y < (size_t)picture.height; ++y) {
      const size_t at = y * stride + pixelBytes;
      memcpy(to + at, from + at, stride - pixelBytes);
    }
  }
  const size_t rows = (size_t)picture.height * stride;
  if (rows < (size_t)picture.imageSize) memcpy(to + rows, from + rows, (size_t)picture.imageSize - rows);
}

}  // namespace result_pass
