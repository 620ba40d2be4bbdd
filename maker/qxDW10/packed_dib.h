// Picture files to packed DIBs: the header block (bitmap header, then bit-field masks
// or colour table) directly followed by the pixel array, in one block.
//
// BMP files ("BM"). Header sizes 12, 16, 40, 52, 56, 64, 108 and 124 are known; any
// other is refused.
//   - 12 (core), 40 and 108 (without bit fields) keep their header as stored.
//   - 16 and 64 (OS/2 2.x), 52 and 56 (40-byte header grown by the masks) and 124 are
//     rewritten to the 40-byte form: its fields copied from the file's header, size
//     field 40, the fields past 40 bytes dropped (colour space, gamma, profile,
//     alpha mask, OS/2 extras). So is a 108-byte header with bit fields: readers of
//     this library's DIBs find the masks of compression 3 after the header for both
//     info header sizes, which a 40-byte header says unambiguously.
//   - Compression 3 (bit fields): the red, green and blue masks follow the 40-byte
//     header as three DWORDs, taken from the file after a 40-byte header or from
//     inside a larger one. Compression 6 (alpha bit fields) becomes 3, its alpha mask
//     dropped. Masks must be non-zero, disjoint and within the pixel's bits.
//   - Compression 4 and 5 (an embedded JPEG or PNG stream at the pixel offset) are
//     decoded like a JPEG or PNG file (below). OS/2 compressions (Huffman, RLE24)
//     and every other value are refused.
//   - Pixels are placed directly after the header block; the pixel offset of the
//     file header says where they start in the file (gaps before them are dropped).
//     The file header's size field is not used (many writers get it wrong).
// A BMP file is refused ("bad") when: planes is not 1; the bit count is not 1, 2, 4,
// 8, 16, 24 or 32 (or 16/32 for bit fields, 8 for RLE8, 4 for RLE4); the width is
// below 1 or the height is 0, or either exceeds kMaxDimension; a run-length file is
// top-down; the header, masks or pixel offset lie beyond the file or the pixel offset
// lies inside the header or masks; an explicit colour count's table does not fit
// between header and pixels; uncompressed pixels (stride x rows, or the image-size
// field when it is larger) extend beyond the file, or the image-size field is smaller
// than stride x rows; run-length data (the image-size field, or the rest of the file
// when it is 0) extends beyond the file or is empty; the pixel array as the picture
// would hold it uncompressed exceeds kMaxPixelBytes.
// Colour tables: a table with an implied size (core headers, or colours-used 0 at 8
// bits or fewer: 2^bits entries) that the file stores shorter is completed with zero
// entries; a colour count above 2^bits (at 8 bits or fewer) is cut to 2^bits and the
// header's colours-used field says so. Run-length files whose image-size field is 0
// get it filled in with the length of their data. Nothing else of the header changes.
//
// PNG, JPEG, GIF (first frame) and TGA are decoded into a 40-byte header, compression
// 0, bottom-up rows padded to 4 bytes, image-size field filled: 24-bit BGR, or 32-bit
// BGRA when the decoder reports an alpha channel (grey + alpha, RGBA, GIF). PNG, JPEG
// and GIF are recognised by their signatures. TGA has none: it is tried only when the
// caller allows it (a name ending in ".tga") and when its pixel data can be in the
// file (uncompressed: all of it; run-length: one packet per 128 pixels). Width and
// height above kMaxDimension or a pixel array above kMaxPixelBytes are refused before
// any pixel is decoded. A JPEG whose Huffman tables declare more than 256 symbols (or
// lie outside their segment) is refused before the decoder sees it: the decoder would
// write past its tables. So is a JPEG with a scan that reads a Huffman table (DC or AC,
// by its id) that no table segment before the scan defined, or whose scan header is
// cut short: the decoder would read tables it never wrote. A PNG is refused before
// decoding when a chunk up to the end chunk claims more bytes than the file holds (or
// the file ends before the end chunk): the decoder would reserve a data chunk's
// claimed length. A PNG's inflated data never grows past what its header's rows take
// (twice that for an interlaced picture, as the decoder grows its buffer by doubling)
// or twice the file's size: a stream that inflates further is refused. A GIF is refused
// when its first frame's data cannot paint the screen it states (beyond a megapixel):
// the decoder holds 9 bytes for every pixel of the screen. The decoder's blocks start
// zeroed.
#pragma once
#include <stddef.h>

#include "win32.h"

namespace qxdw {

constexpr DWORD kMaxDimension = 32768;           // pixels, for width and height
constexpr size_t kMaxPixelBytes = size_t(256) << 20;  // the uncompressed pixel array
constexpr size_t kMaxFileBytes = size_t(512) << 20;   // larger files are not read

// Receives the packed DIB of a decoder: one block, asked for once, after every check.
class DibSink {
 public:
  // A writable block of that many bytes, or null.
  virtual BYTE* Reserve(size_t bytes) = 0;

 protected:
  ~DibSink() = default;
};

// False when the file is refused or the sink gives no block.
bool PackedDibFromBmp(const BYTE* file, size_t size, DibSink& sink);
bool PackedDibFromPicture(const BYTE* file, size_t size, bool mayBeTga, DibSink& sink);
// BMP, PNG, JPEG or GIF by signature, else TGA when allowed.
bool PackedDibFromFile(const BYTE* file, size_t size, bool mayBeTga, DibSink& sink);

}  // namespace qxdw
