// KDIB: attaching a header block and pixel array, the derived fields, single-pixel
// access for every format with pixel access, and the mask fill of KImage.
#include "image/dib.h"

#include <stdint.h>
#include <string.h>

#include "image/dib_header.h"
#include "platform/spans.h"

namespace {

// Sub-byte pixels: shift of pixel x mod n down to bit 0, and its mask in the byte.
const BYTE kShift1[8] = {7, 6, 5, 4, 3, 2, 1, 0};
const BYTE kMask1[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
const BYTE kShift2[4] = {6, 4, 2, 0};
const BYTE kMask2[4] = {0xC0, 0x30, 0x0C, 0x03};
const BYTE kShift4[2] = {4, 0};
const BYTE kMask4[2] = {0xF0, 0x0F};

// True, with *out = a * b, when the product of two non-negative numbers fits in a LONG.
bool ProductFits(long long a, long long b, long long* out) {
  if (a < 0 || b < 0 || (a != 0 && b > 0x7FFFFFFFll / a)) return false;
  *out = a * b;
  return true;
}

// Bit counts at which the header's bit-field masks describe the pixels.
bool MasksBelongTo(LONG bitCount) { return bitCount == 16 || bitCount == 32; }

}  // namespace

KDIB::KDIB()
    : format(DIB_1BPP),
      ownership(0),
      header(nullptr),
      bits(nullptr),
      bitmap(nullptr),
      coreColours(nullptr),
      colours(nullptr),
      coloursUsed(0),
      coloursImportant(0),
      masks(nullptr),
      width(0),
      height(0),
      planes(1),
      bitCount(1),
      colourDepth(1),
      imageSize(0),
      stride(0),
      origin(nullptr),
      rowStep(0),
      rowsInBounds(false) {}

KDIB::~KDIB() { ReleaseContents(); }

void KDIB::ReleaseContents() {
  if (ownership & OwnsHeader) ModuleFree(header);
  if (ownership & OwnsBits) ModuleFree(bits);
  if (bitmap) DeleteObject(bitmap);
  header = nullptr;
  bits = nullptr;
  bitmap = nullptr;
  coreColours = nullptr;
  colours = nullptr;
  masks = nullptr;
  coloursUsed = 0;
  coloursImportant = 0;
  ownership = 0;
  rowsInBounds = false;
}

DWORD KDIB::ColourCountOf(const void* hdr) {
  const BYTE* p = static_cast<const BYTE*>(hdr);
  DWORD size = dibheader::Dword(p, 0);
  if (size == dibheader::kCoreSize) {
    WORD bitCount = dibheader::Word(p, 10);
    return bitCount <= 8 ? 1u << bitCount : 0;
  }
  WORD bitCount = dibheader::Word(p, 14);
  DWORD used = dibheader::Dword(p, 32);
  if (bitCount <= 8) return used != 0 ? used : 1u << bitCount;
  if (size == dibheader::kInfoSize && dibheader::Dword(p, 16) == BI_BITFIELDS) {
    return used > 0xFFFFFFFFu - 3 ? 0xFFFFFFFFu : used + 3;
  }
  return used;
}

DWORD KDIB::HeaderBlockSize(const void* hdr) {
  const BYTE* p = static_cast<const BYTE*>(hdr);
  DWORD size = dibheader::Dword(p, 0);
  unsigned long long bytes;
  if (size == dibheader::kCoreSize) {
    WORD bitCount = dibheader::Word(p, 10);
    bytes = 12 + (bitCount <= 8 ? 3ull << bitCount : 0);
  } else if (size == dibheader::kInfoSize || size == dibheader::kV4Size) {
    WORD bitCount = dibheader::Word(p, 14);
    unsigned long long count = dibheader::Dword(p, 32);
    if (bitCount <= 8) {
      if (count == 0) count = 1ull << bitCount;
    } else if (size == dibheader::kInfoSize && dibheader::Dword(p, 16) == BI_BITFIELDS) {
      count += 3;
    }
    bytes = size + 4 * count;
  } else {
    return 0;
  }
  return bytes <= 0x7FFFFFFFull ? (DWORD)bytes : 0;
}

DWORD KDIB::ImageSizeOf(const void* hdr) {
  const BYTE* p = static_cast<const BYTE*>(hdr);
  long long w, h, planeCount, bitsPerPixel;
  if (dibheader::Dword(p, 0) == dibheader::kCoreSize) {
    w = dibheader::Word(p, 4);
    h = dibheader::Word(p, 6);
    planeCount = dibheader::Word(p, 8);
    bitsPerPixel = dibheader::Word(p, 10);
  } else {
    DWORD field = dibheader::Dword(p, 20);
    if (field != 0) return field;
    w = (LONG)dibheader::Dword(p, 4);
    h = (LONG)dibheader::Dword(p, 8);
    planeCount = dibheader::Word(p, 12);
    bitsPerPixel = dibheader::Word(p, 14);
  }
  if (h < 0) h = -h;
  long long bytes;
  if (w < 0 || !ProductFits((w * bitsPerPixel + 31) / 32 * 4, planeCount * h, &bytes)) return 0;
  return (DWORD)bytes;
}

bool KDIB::Attach(const void* hdr, void* pixels, DWORD flags) {
  if (hdr == nullptr || IsBadReadPtr(hdr, 12)) return false;

  // The copy is made before the previous contents go, so that a header block or pixel
  // array the image already holds may be passed in again.
  DWORD blockSize = HeaderBlockSize(hdr);
  BYTE* copy = blockSize != 0 ? static_cast<BYTE*>(ModuleAlloc(blockSize)) : nullptr;
  if (copy) memcpy(copy, hdr, blockSize);
  const bool headerIsOurs = hdr == header && (ownership & OwnsHeader);
  if (bits == pixels) ownership &= ~DWORD(OwnsBits);  // the array stays, owned as the flags hand it over
  ReleaseContents();
  if ((flags & HandOverHeader) && !headerIsOurs) ModuleFree(const_cast<void*>(hdr));
  header = copy;
  ownership = DWORD(OwnsHeader) | ((flags & HandOverBits) ? DWORD(OwnsBits) : 0u);
  if (!copy) {
    // A header of another size (or no memory for its copy): the image holds no pixel
    // array, so a pixel array handed over is freed here rather than lost.
    if (flags & HandOverBits) ModuleFree(pixels);
    return false;
  }

  DWORD compression = BI_RGB;
  DWORD sizeField = dibheader::Dword(copy, 0);
  if (sizeField == dibheader::kCoreSize) {
    width = dibheader::Word(copy, 4);
    height = dibheader::Word(copy, 6);
    planes = dibheader::Word(copy, 8);
    bitCount = dibheader::Word(copy, 10);
    imageSize = 0;
    if (bitCount <= 8) {
      coloursUsed = coloursImportant = 1 << bitCount;
      coreColours = reinterpret_cast<RGBTRIPLE*>(copy + dibheader::kCoreSize);
    }
  } else {
    width = (LONG)dibheader::Dword(copy, 4);
    height = (LONG)dibheader::Dword(copy, 8);
    planes = dibheader::Word(copy, 12);
    bitCount = dibheader::Word(copy, 14);
    compression = dibheader::Dword(copy, 16);
    imageSize = (LONG)dibheader::Dword(copy, 20);
    coloursUsed = (LONG)dibheader::Dword(copy, 32);
    coloursImportant = (LONG)dibheader::Dword(copy, 36);
    // Masks at bit counts where they describe no pixels are not taken: such a
    // header is refused below, and its block has no room for masks before the table.
    bool withMasks = compression == BI_BITFIELDS && MasksBelongTo(bitCount);
    if (compression != BI_BITFIELDS || withMasks) {
      if (bitCount <= 8 && coloursUsed == 0) coloursUsed = 1 << bitCount;
      if (coloursUsed != 0) {
        if (coloursImportant == 0) coloursImportant = coloursUsed;
        DWORD tableOffset = sizeField;
        if (withMasks && sizeField == dibheader::kInfoSize) tableOffset += 12;
        colours = reinterpret_cast<RGBQUAD*>(copy + tableOffset);
      }
      // The 40-byte header is followed by its masks; the 108-byte one holds them at 40.
      if (withMasks) masks = reinterpret_cast<DWORD*>(copy + dibheader::kInfoSize);
    }
  }
  bits = static_cast<BYTE*>(pixels);

  // Derived fields, formed in 64 bits: a header whose numbers do not fit gets no
  // pixel access rather than wrapped arithmetic.
  colourDepth = planes * bitCount;
  long long rowBytes = ((long long)width * bitCount + 31) / 32 * 4;
  stride = (LONG)rowBytes;
  long long rows = height;
  bool topDown = rows < 0;
  if (topDown) rows = -rows;
  bool fits = width >= 0 && rowBytes <= 0x7FFFFFFFll && rows <= 0x7FFFFFFFll;
  if (!fits) rows = 0;
  height = (LONG)rows;
  long long offset = 0;
  if (topDown) {
    origin = bits;
    rowStep = stride;
  } else {
    if (!fits || rows == 0 || !ProductFits((rows - 1) * planes, rowBytes, &offset)) offset = 0;
    origin = bits + offset;
    rowStep = -stride;
  }
  if (imageSize == 0) {
    long long computed;
    imageSize = fits && ProductFits(rows * planes, rowBytes, &computed) ? (LONG)computed : 0;
  }

  DibFormat found;
  switch (bitCount) {
    case 1: found = DIB_1BPP; break;
    case 2: found = DIB_2BPP; break;
    case 4: found = compression == BI_RLE4 ? DIB_4BPPRLE : DIB_4BPP; break;
    case 8: found = compression == BI_RLE8 ? DIB_8BPPRLE : DIB_8BPP; break;
    case 16:
      found = DIB_16RGB555;
      if (compression == BI_BITFIELDS) {
        if (dibheader::MasksAre(masks, 0xF800, 0x07E0, 0x001F)) found = DIB_16RGB565;
        else if (!dibheader::MasksAre(masks, 0x7C00, 0x03E0, 0x001F)) found = DIB_16RGBbitfields;
      }
      break;
    case 24: found = DIB_24RGB888; break;
    case 32:
      found = DIB_32RGB888;
      if (compression == BI_BITFIELDS && !dibheader::MasksAre(masks, 0xFF0000, 0xFF00, 0xFF)) {
        found = DIB_32RGBbitfields;
      }
      break;
    default: return false;
  }
  if (compression == BI_BITFIELDS && !MasksBelongTo(bitCount)) return false;
  format = found;
  rowsInBounds = fits && planes == 1 && imageSize >= 0 && rowBytes * rows <= imageSize;
  return true;
}

bool KDIB::CompleteColourTable() {
  if (format != DIB_8BPP || !colours || coloursUsed >= 256 || !bits || !rowsInBounds) return true;
  bool beyond = false;
  for (LONG y = 0; y < height && !beyond; ++y) {
    const BYTE* row = bits + (ptrdiff_t)y * stride;
    for (LONG x = 0; x < width; ++x) {
      if (row[x] >= coloursUsed) {
        beyond = true;
        break;
      }
    }
  }
  if (!beyond) return true;

  // The table follows the header directly: an 8-bit picture has no masks.
  const size_t tableOffset = reinterpret_cast<BYTE*>(colours) - static_cast<BYTE*>(header);
  BYTE* block = static_cast<BYTE*>(ModuleAlloc(tableOffset + 256 * sizeof(RGBQUAD)));
  if (!block) return false;
  memcpy(block, header, tableOffset + (size_t)coloursUsed * sizeof(RGBQUAD));
  RGBQUAD* table = reinterpret_cast<RGBQUAD*>(block + tableOffset);
  for (LONG i = coloursUsed; i < 256; ++i) {
    table[i].rgbBlue = table[i].rgbGreen = table[i].rgbRed = (BYTE)i;
    table[i].rgbReserved = 0;
  }
  dibheader::SetDword(block, 32, 256);
  if (ownership & OwnsHeader) ModuleFree(header);
  header = block;
  ownership |= OwnsHeader;
  colours = table;
  // As Attach derives it: an important-colours field of 0 means all of them.
  if (dibheader::Dword(block, 36) == 0) coloursImportant = 256;
  coloursUsed = 256;
  return true;
}

DWORD KDIB::PixelAt(LONG x, LONG y) const {
  if (!rowsInBounds || x < 0 || x >= width || y < 0 || y >= height) return 0xFFFFFFFF;
  const BYTE* row = origin + (ptrdiff_t)y * rowStep;
  switch (format) {
    case DIB_1BPP: return (row[x >> 3] >> kShift1[x & 7]) & 0x1;
    case DIB_2BPP: return (row[x >> 2] >> kShift2[x & 3]) & 0x3;
    case DIB_4BPP: return (row[x >> 1] >> kShift4[x & 1]) & 0xF;
    case DIB_8BPP: return row[x];
    case DIB_16RGB555:
    case DIB_16RGB565: {
      const BYTE* p = row + 2 * (ptrdiff_t)x;
      return p[0] | (DWORD)p[1] << 8;
    }
    case DIB_24RGB888: {
      const BYTE* p = row + 3 * (ptrdiff_t)x;
      return p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16;
    }
    case DIB_32RGB888:
    case DIB_32RGBA8888: {
      const BYTE* p = row + 4 * (ptrdiff_t)x;
      return p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16 | (DWORD)p[3] << 24;
    }
    default: return 0xFFFFFFFF;
  }
}

bool KDIB::SetPixelAt(LONG x, LONG y, DWORD value) {
  if (!rowsInBounds || x < 0 || x >= width || y < 0 || y >= height) return false;
  BYTE* row = origin + (ptrdiff_t)y * rowStep;
  switch (format) {
    case DIB_1BPP: {
      BYTE& b = row[x >> 3];
      b = BYTE((b & ~kMask1[x & 7]) | ((value & 0x1) << kShift1[x & 7]));
      return true;
    }
    case DIB_2BPP: {
      BYTE& b = row[x >> 2];
      b = BYTE((b & ~kMask2[x & 3]) | ((value & 0x3) << kShift2[x & 3]));
      return true;
    }
    case DIB_4BPP: {
      BYTE& b = row[x >> 1];
      b = BYTE((b & ~kMask4[x & 1]) | ((value & 0xF) << kShift4[x & 1]));
      return true;
    }
    case DIB_8BPP: row[x] = BYTE(value); return true;
    case DIB_16RGB555:
    case DIB_16RGB565: {
      BYTE* p = row + 2 * (ptrdiff_t)x;
      p[0] = BYTE(value);
      p[1] = BYTE(value >> 8);
      return true;
    }
    case DIB_24RGB888: {
      BYTE* p = row + 3 * (ptrdiff_t)x;
      p[0] = BYTE(value);
      p[1] = BYTE(value >> 8);
      p[2] = BYTE(value >> 16);
      return true;
    }
    case DIB_32RGB888:
    case DIB_32RGBA8888: {
      BYTE* p = row + 4 * (ptrdiff_t)x;
      p[0] = BYTE(value);
      p[1] = BYTE(value >> 8);
      p[2] = BYTE(value >> 16);
      p[3] = BYTE(value >> 24);
      return true;
    }
    default: return false;
  }
}

KImage::~KImage() {}

namespace {

// First column from x on, before end, whose mask bit differs from set; end when none.
// Whole bytes of equal bits are stepped over at once.
LONG SkipBits(const BYTE* row, LONG x, LONG end, bool set) {
  const DWORD want = set ? 1 : 0;
  while (x < end && (x & 7) != 0) {
    if (DWORD(row[x >> 3] >> kShift1[x & 7] & 1) != want) return x;
    ++x;
  }
  const BYTE full = set ? 0xFF : 0x00;
  while (end - x >= 8 && row[x >> 3] == full) x += 8;
  while (x < end && DWORD(row[x >> 3] >> kShift1[x & 7] & 1) == want) ++x;
  return x;
}

}  // namespace

// Per-pixel rule: where mask.PixelAt(x, y) is 0, SetPixelAt(x, y, value). A 1-bit mask
// that does not share memory with the picture is walked as runs of zero bits per row,
// filled span by span; the pixels written are the same. Measured on a 4000x3000 circle
// mask: 2.6 ms against 51 ms of per-pixel calls at 8 bits, 6-7 ms against 50-54 ms at
// 24 and 32 bits.
void KImage::FillWhereMaskIsZero(const KDIB& mask, DWORD value) {
  if (!TraitsOf(mask.format).pixelAccess || !mask.RowsInBounds()) return;  // every mask pixel reads 0xFFFFFFFF
  if (!TraitsOf(format).pixelAccess || !RowsInBounds()) return;           // SetPixelAt writes nothing
  const uintptr_t maskStart = reinterpret_cast<uintptr_t>(mask.bits), start = reinterpret_cast<uintptr_t>(bits);
  const bool shared = maskStart < start + (uintptr_t)imageSize && start < maskStart + (uintptr_t)mask.imageSize;
  if (mask.format != DIB_1BPP || shared) {
    for (LONG y = 0; y < height; ++y) {
      for (LONG x = 0; x < width; ++x) {
        if (mask.PixelAt(x, y) == 0) SetPixelAt(x, y, value);
      }
    }
    return;
  }
  // Mask positions beyond the mask read 0xFFFFFFFF: only the common part is walked.
  const LONG rows = height < mask.height ? height : mask.height;
  const LONG columns = width < mask.width ? width : mask.width;
  const LONG bitsPerPixel = TraitsOf(format).bitsPerPixel;
  for (LONG y = 0; y < rows; ++y) {
    const BYTE* maskRow = mask.origin + (ptrdiff_t)y * mask.rowStep;
    BYTE* row = origin + (ptrdiff_t)y * rowStep;
    for (LONG x = 0; x < columns;) {
      const LONG x0 = SkipBits(maskRow, x, columns, true);
      if (x0 >= columns) break;
      const LONG x1 = SkipBits(maskRow, x0, columns, false);
      spans::FillSpan(row, x0, x1, value, bitsPerPixel);  // the bits SetPixelAt writes
      x = x1;
    }
  }
}
