// Packed DIB decoding for tbxhost's picture output. Every read is checked against the block.
#include "host/dib_decode.h"

#include <string.h>

#include "include/dib/header_view.h"

namespace {

// Assembling single bytes needs no alignment; widening before the shift by 24 keeps a high top
// byte out of the sign bit.
uint32_t Read32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Read16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Layout of a packed block: header, optional masks, colour table, pixels. The offsets count from
// the start of the block and hold good only after ReadHeader has returned true.
struct Header {
  uint32_t size = 0;
  int64_t width = 0;
  int64_t height = 0;
  bool topDown = false;
  unsigned bitCount = 0;
  uint32_t compression = 0;
  uint32_t coloursUsed = 0;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  size_t tableOffset = 0;
  size_t tableEntries = 0;
  size_t entrySize = 4;
  size_t pixelOffset = 0;
};

// Each refusal uses the comma operator to store the message and return false. On success
// pixelOffset is at most size, which the later reads of the table and the pixel size check rely
// on.
bool ReadHeader(const uint8_t* dib, size_t size, Header* h, std::string* error) {
  if (size < 12) return *error = "block shorter than a bitmap header", false;
  const dibview::HeaderView header(dibview::ByteReader(dib, size));
  h->size = header.Size();
  if (h->size == 12) {
    h->width = header.Width();
    h->height = header.Height();
    h->bitCount = header.BitCount();
    h->entrySize = 3;
    // The 12-byte header has no colour count, so the table is always full: at 8 bits 256 entries
    // of 3 bytes put the pixels at 12 + 768 = 780.
    h->tableEntries = h->bitCount <= 8 ? size_t(1) << h->bitCount : 0;
    h->tableOffset = 12;
  } else if (h->size >= 40) {
    if (!header.Whole()) return *error = "block shorter than its header", false;
    int32_t height = int32_t(header.Height());
    h->width = int32_t(header.Width());
    h->topDown = height < 0;
    // Widening before the negation matters for the lowest 32-bit height: it becomes 2147483648,
    // which the size limit below then refuses.
    h->height = height < 0 ? -int64_t(height) : height;
    h->bitCount = header.BitCount();
    h->compression = header.Compression();
    h->coloursUsed = header.ColoursUsed();
    size_t maskBytes = 0;
    if (h->compression == 3) {
      if (h->size >= 52) {
        for (int i = 0; i < 3; ++i) h->masks[i] = header.Mask(i);
      } else {
        if (size < 52) return *error = "block shorter than its bit-field masks", false;
        for (int i = 0; i < 3; ++i) h->masks[i] = header.Mask(i);
        // With a 40-byte header the three masks stand between header and table, so the table
        // starts at 52. Headers of 52 bytes or more contain them and add nothing.
        maskBytes = 12;
      }
    }
    if (h->size >= 56) h->masks[3] = header.Mask(3);
    h->tableOffset = h->size + maskBytes;
    // Up to 8 bits a count of 0 means a full table. At higher depths pixels hold colours
    // themselves, and a table, if present, only moves the pixel offset.
    h->tableEntries = h->bitCount <= 8 ? (h->coloursUsed ? h->coloursUsed : size_t(1) << h->bitCount) : h->coloursUsed;
  } else {
    return *error = "unknown header size " + std::to_string(h->size), false;
  }
  if (h->width <= 0 || h->height <= 0) return *error = "empty picture", false;
  if (h->width > 65535 || h->height > 65535) return *error = "picture too large to convert", false;
  if (h->tableEntries > 65536) return *error = "colour table too large", false;
  h->pixelOffset = h->tableOffset + h->tableEntries * h->entrySize;
  if (h->pixelOffset > size) return *error = "colour table runs past the block", false;
  return true;
}

// Counts the zero bits below the mask's lowest set bit: 0x03E0 gives 5. The test for zero ends the
// loop for an empty mask.
int MaskShift(uint32_t mask) {
  int shift = 0;
  while (mask && !(mask & 1)) mask >>= 1, ++shift;
  return shift;
}

// Scales the masked field of a pixel to 0..255.
uint8_t Field(uint32_t pixel, uint32_t mask) {
  // An empty mask would make max 0 and the division below fail.
  if (!mask) return 0;
  uint32_t value = (pixel & mask) >> MaskShift(mask);
  uint32_t max = mask >> MaskShift(mask);
  // Adding max / 2 rounds to nearest: 16 in a 5-bit field gives (4080 + 15) / 31 = 132, and 31
  // gives 255. The product needs 64 bits because a field can be 32 bits wide.
  return uint8_t((uint64_t(value) * 255 + max / 2) / max);
}

class Decoder {
 public:
  Decoder(const uint8_t* dib, size_t size, const Header& h, RgbaPicture* out) : dib(dib), size(size), h(h), out(out) {
    out->width = int(h.width);
    out->height = int(h.height);
    // Starts as opaque white, which is what remains wherever run-length data skips pixels or ends
    // early.
    out->pixels.assign(size_t(h.width) * size_t(h.height) * 4, 255);
  }

  bool Run(std::string* error) {
    if (h.compression == 1 || h.compression == 2) return Rle(error);
    if (h.compression != 0 && h.compression != 3) return *error = "unsupported compression", false;
    if (h.compression == 3 && h.bitCount != 16 && h.bitCount != 32) return *error = "bit fields at this depth", false;
    // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, so (120 + 31) / 32 * 4 = 16
    // bytes.
    const size_t stride = ((size_t(h.width) * h.bitCount + 31) / 32) * 4;
    // The subtraction cannot wrap, since ReadHeader refused a pixel offset beyond size. This one
    // check covers every row read below.
    if (stride * size_t(h.height) > size - h.pixelOffset) return *error = "pixel array runs past the block", false;
    uint32_t masks[4] = {h.masks[0], h.masks[1], h.masks[2], h.masks[3]};
    // Uncompressed pixels carry no colour masks of their own: 16-bit ones are 5-5-5, and 32-bit
    // ones get their fourth byte delivered as alpha.
    if (h.compression == 0 && h.bitCount == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    if (h.compression == 0 && h.bitCount == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF, masks[3] = 0xFF000000;
    out->fourthByte = h.bitCount == 32 && masks[3] != 0;
    for (int64_t row = 0; row < h.height; ++row) {
      const uint8_t* src = dib + h.pixelOffset + size_t(row) * stride;
      // Rows are stored bottom-up unless the height was negative: in a picture 3 high, stored row
      // 0 becomes y = 2.
      int64_t y = h.topDown ? row : h.height - 1 - row;
      for (int64_t x = 0; x < h.width; ++x) {
        switch (h.bitCount) {
          // The leftmost pixel sits in the highest bits: x = 9 reads byte 1 shifted right by 6.
          // The 2-bit and 4-bit cases follow the same order.
          case 1: Index(x, y, (src[x / 8] >> (7 - x % 8)) & 1); break;
          case 2: Index(x, y, (src[x / 4] >> (6 - 2 * (x % 4))) & 3); break;
          case 4: Index(x, y, (x % 2) ? src[x / 2] & 15 : src[x / 2] >> 4); break;
          case 8: Index(x, y, src[x]); break;
          case 16: Masked(x, y, Read16(src + 2 * x), masks); break;
          case 24: Set(x, y, src[3 * x + 2], src[3 * x + 1], src[3 * x], 255); break;
          case 32: Masked(x, y, Read32(src + 4 * x), masks); break;
          default: return *error = "unsupported bit count " + std::to_string(h.bitCount), false;
        }
      }
    }
    return true;
  }

 private:
  const uint8_t* dib;
  size_t size;
  // Held by reference, so the header must outlive the decoder.
  const Header& h;
  RgbaPicture* out;

  void Set(int64_t x, int64_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // Has no range check of its own; callers pass only positions inside the picture.
    uint8_t* p = &out->pixels[(size_t(y) * size_t(h.width) + size_t(x)) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
  }

  // An index outside the colour table shows as black, as GDI shows it.
  void Index(int64_t x, int64_t y, unsigned index) {
    if (index >= h.tableEntries) return Set(x, y, 0, 0, 0, 255);
    // Entries store blue first. A fourth byte, where there is one, is ignored and the pixel is
    // opaque.
    const uint8_t* entry = dib + h.tableOffset + index * h.entrySize;
    Set(x, y, entry[2], entry[1], entry[0], 255);
  }

  void Masked(int64_t x, int64_t y, uint32_t pixel, const uint32_t* masks) {
    Set(x, y, Field(pixel, masks[0]), Field(pixel, masks[1]), Field(pixel, masks[2]),
        masks[3] ? Field(pixel, masks[3]) : 255);
  }

  // Run-length data: 8-bit (compression 1) or 4-bit (compression 2); stops at the end
  // of the block, the end-of-picture code or a position outside the picture.
  bool Rle(std::string* error) {
    const bool four = h.compression == 2;
    if (h.bitCount != (four ? 4u : 8u)) return *error = "run-length data at this depth", false;
    const uint8_t* p = dib + h.pixelOffset;
    const uint8_t* end = dib + size;
    int64_t x = 0, row = 0;
    // Pixels outside the picture are dropped, but x still advances, so an overlong run does not
    // wrap into the next row.
    auto put = [&](unsigned index) {
      if (x < h.width && row < h.height) Index(x, h.topDown ? row : h.height - 1 - row, index);
      ++x;
    };
    while (end - p >= 2) {
      uint8_t count = p[0], value = p[1];
      p += 2;
      if (count) {
        // In 4-bit data the two halves of value alternate, high half first: count 5 with 0x3A
        // gives 3, 10, 3, 10, 3.
        for (unsigned i = 0; i < count; ++i) put(four ? ((i % 2) ? value & 15 : value >> 4) : value);
        continue;
      }
      if (value == 0) {
        x = 0, ++row;
      } else if (value == 1) {
        break;
      } else if (value == 2) {
        if (end - p < 2) break;
        // A move right and onward by whole rows; the pixels passed over keep their initial white.
        x += p[0], row += p[1];
        p += 2;
      } else {
        // Literal pixels, padded to an even number of bytes: 5 pixels at 4 bits take 3 bytes, and
        // 4 are skipped.
        size_t bytes = four ? (value + 1) / 2 : value;
        size_t padded = (bytes + 1) & ~size_t(1);
        if (size_t(end - p) < padded) break;
        for (unsigned i = 0; i < value; ++i) put(four ? ((i % 2) ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i]);
        p += padded;
      }
      if (row >= h.height) break;
    }
    // Data that stops early is not an error; the rows decoded so far count as the result.
    return true;
  }
};

}  // namespace

bool PackedDibHeaderBlockSize(const uint8_t* dib, size_t size, size_t* bytes) {
  Header h;
  std::string error;
  // The error text is dropped, and *bytes stays unset on failure.
  if (!ReadHeader(dib, size, &h, &error)) return false;
  *bytes = h.pixelOffset;
  return true;
}

bool DecodePackedDib(const uint8_t* dib, size_t size, RgbaPicture* out, std::string* error) {
  Header h;
  if (!ReadHeader(dib, size, &h, error)) return false;
  // A failure here can leave *out sized and partly filled, whereas a header failure leaves it
  // untouched.
  return Decoder(dib, size, h, out).Run(error);
}
