// Moving pictures across the image library's boundary: packed DIBs in global memory
// in and out, the result block a call's picture is worked on in and leaves as, and GDI
// bitmaps converted to packed DIBs through the screen context. A packed DIB from global
// memory is outside input: its header block and pixel array are checked against the
// block's size before anything is read from it.
#include <string.h>

#include "image/dib.h"
#include "image/dib_header.h"
#include "include/dib/checked_size.h"
#include "support/kept_blocks.h"
#include "support/trace.h"

namespace {

// Where the parts of a checked packed DIB lie.
struct PackedLayout {
  DWORD headerBytes;  // header block: header, masks, colour table
  DWORD imageBytes;   // pixel array, directly after the header block
  bool storeSize;     // an info header whose image-size field is 0 gets it filled in
};

bool KnownBitCount(DWORD bitCount) {
  switch (bitCount) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: return true;
    default: return false;
  }
}

// Checks a packed DIB of `available` bytes at p. False, with a warning saying why, when
// the header is of another kind, is not a DIB the image can hold, or its header block
// or pixel array does not fit inside the block.
bool CheckPacked(const BYTE* p, DWORD available, PackedLayout* layout) {
  if (available < 4) {
    Trace("WRN: packed DIB: block of %lu bytes holds no header", (unsigned long)available);
    return false;
  }
  const dibview::HeaderView view(dibview::ByteReader(p, available));
  const DWORD size = view.Size();
  if (size != dibview::kCoreSize && size != dibview::kInfoSize && size != dibview::kV4Size) {
    Trace("WRN: packed DIB: header size %lu is not supported", (unsigned long)size);
    return false;
  }
  if (!view.Whole()) {
    Trace("WRN: packed DIB: header of %lu bytes in a block of %lu bytes", (unsigned long)size,
          (unsigned long)available);
    return false;
  }

  // A core header has no compression or image-size field: they read BI_RGB and 0.
  const LONG width = view.Width(), height = view.Height();
  const DWORD planes = view.Planes(), bitCount = view.BitCount();
  const DWORD compression = view.Compression(), sizeField = view.ImageSizeField();
  if (planes != 1) {
    Trace("WRN: packed DIB: %lu planes (a DIB has 1)", (unsigned long)planes);
    return false;
  }
  if (!KnownBitCount(bitCount)) {
    Trace("WRN: packed DIB: %lu bits per pixel is not a DIB format", (unsigned long)bitCount);
    return false;
  }
  if (compression == BI_BITFIELDS && bitCount != 16 && bitCount != 32) {
    Trace("WRN: packed DIB: bit-field masks at %lu bits per pixel", (unsigned long)bitCount);
    return false;
  }

  const DWORD headerBytes = dibheader::BlockSize(view);
  if (headerBytes == 0 || headerBytes > available) {
    Trace("WRN: packed DIB: header block of %lu colour entries does not fit in a block of %lu bytes",
          (unsigned long)dibheader::ColourCount(view), (unsigned long)available);
    return false;
  }

  // Rows without pixels are refused: they need no pixel bytes at all, so a header of a
  // few bytes could describe two billion empty rows for every pixel loop to walk.
  if (width == 0 && height != 0) {
    Trace("WRN: packed DIB: %ld rows of width 0", (long)height);
    return false;
  }
  // Every row the header describes, in checked arithmetic.
  DWORD stride, rowsBytes;
  if (width < 0 || height == (LONG)0x80000000 || !view.StrideFits(&stride) ||
      !MulAddFits((LONG)stride, height < 0 ? -height : height, 0, &rowsBytes)) {
    Trace("WRN: packed DIB: a picture of %ld x %ld at %lu bits per pixel is not possible", (long)width,
          (long)height, (unsigned long)bitCount);
    return false;
  }

  const bool runLength = (bitCount == 8 && compression == BI_RLE8) || (bitCount == 4 && compression == BI_RLE4);
  DWORD imageBytes = sizeField != 0 ? sizeField : rowsBytes;
  if (imageBytes > 0x7FFFFFFFu) {
    Trace("WRN: packed DIB: pixel array of %lu bytes is too large", (unsigned long)imageBytes);
    return false;
  }
  if (!runLength && imageBytes < rowsBytes) {
    Trace("WRN: packed DIB: header understates its pixel array (%lu bytes for %lu bytes of rows)",
          (unsigned long)imageBytes, (unsigned long)rowsBytes);
    return false;
  }
  DWORD end;
  if (!AddFits(headerBytes, imageBytes, &end) || end > available) {
    Trace("WRN: packed DIB: pixel array of %lu bytes at offset %lu passes the end of a block of %lu bytes",
          (unsigned long)imageBytes, (unsigned long)headerBytes, (unsigned long)available);
    return false;
  }

  layout->headerBytes = headerBytes;
  layout->imageBytes = imageBytes;
  layout->storeSize = !view.IsCore() && sizeField == 0;
  return true;
}

// The packed DIB in block, locked and checked, with its image-size field filled in when
// it was 0; null, the block unlocked again, when it cannot be locked or fails the checks.
BYTE* LockPacked(HGLOBAL block, PackedLayout* layout) {
  if (!block) return nullptr;
  BYTE* packed = static_cast<BYTE*>(GlobalLock(block));
  if (!packed) return nullptr;
  const SIZE_T blockSize = GlobalSize(block);
  const DWORD available = blockSize > 0x7FFFFFFF ? 0x7FFFFFFF : (DWORD)blockSize;
  if (!CheckPacked(packed, available, layout)) {
    GlobalUnlock(block);
    return nullptr;
  }
  // The info header's image-size field, filled in in the block itself.
  if (layout->storeSize) memcpy(packed + 20, &layout->imageBytes, sizeof layout->imageBytes);
  return packed;
}

}  // namespace

bool KDIB::LoadPackedFromGlobal(HGLOBAL block) {
  PackedLayout layout;
  BYTE* packed = LockPacked(block, &layout);
  if (!packed) return false;
  bool attached = false;
  void* headerCopy = ModuleAlloc(layout.headerBytes);
  // At least one byte, so that an image without rows still holds a pixel array.
  void* pixelCopy = ModuleAlloc(layout.imageBytes != 0 ? layout.imageBytes : 1);
  if (headerCopy && pixelCopy) {
    memcpy(headerCopy, packed, layout.headerBytes);
    memcpy(pixelCopy, packed + layout.headerBytes, layout.imageBytes);
    attached = Attach(headerCopy, pixelCopy, HandOverHeader | HandOverBits);
  } else {
    Trace("WRN: packed DIB: no memory for a copy of %lu bytes",
          (unsigned long)(layout.headerBytes + layout.imageBytes));
    ModuleFree(headerCopy);
    ModuleFree(pixelCopy);
  }
  GlobalUnlock(block);
  return attached;
}

bool KDIB::ViewPackedInGlobal(HGLOBAL block) {
  PackedLayout layout;
  BYTE* packed = LockPacked(block, &layout);
  if (!packed) return false;
  BYTE* const pixels = packed + layout.headerBytes;
  const bool attached = Attach(packed, pixels, 0);
  // Attach may keep the pixels while refusing the header: the lock goes with them. A
  // block viewed again already holds the image's lock.
  if (bits == pixels && viewed != block) viewed = block;
  else GlobalUnlock(block);
  return attached;
}

HGLOBAL KDIB::ExportPackedToGlobal() const {
  if (!header || !bits || imageSize < 0) return nullptr;
  const DWORD headerBytes = HeaderBlockSize(header);
  DWORD total;
  if (headerBytes == 0 || !AddFits(headerBytes, (DWORD)imageSize, &total)) return nullptr;
  HGLOBAL block = NewResultGlobal(total);
  if (!block) return nullptr;
  BYTE* packed = static_cast<BYTE*>(GlobalLock(block));
  if (!packed) {
    KeepOrFreeResultGlobal(block);
    return nullptr;
  }
  memcpy(packed, header, headerBytes);
  memcpy(packed + headerBytes, bits, (size_t)imageSize);
  GlobalUnlock(block);
  return block;
}

void KDIB::ReleaseBlocks() {
  if (viewed) GlobalUnlock(viewed);
  if (result) {
    GlobalUnlock(result);
    KeepOrFreeResultGlobal(result);
  }
  viewed = result = nullptr;
  resultPixels = nullptr;
  resultRoom = 0;
}

namespace {

// A movable block of total bytes (a kept one or a new one), locked: its memory, or null
// (nothing held) when global memory has none.
BYTE* NewLockedBlock(DWORD total, HGLOBAL* block) {
  *block = NewResultGlobal(total);
  BYTE* packed = *block ? static_cast<BYTE*>(GlobalLock(*block)) : nullptr;
  if (!packed) {
    Trace("WRN: result block: no global memory for %lu bytes", (unsigned long)total);
    if (*block) KeepOrFreeResultGlobal(*block);
    *block = nullptr;
  }
  return packed;
}

}  // namespace

BYTE* KDIB::ReserveResultBlock() {
  if (result) return resultPixels;
  if (!header || !bits || imageSize < 0) return nullptr;
  const DWORD headerBytes = HeaderBlockSize(header);
  // Room for the full table of a completed one (it follows the header directly).
  const DWORD room = TableMayGrow() ? DWORD(reinterpret_cast<BYTE*>(colours) - static_cast<BYTE*>(header)) +
                                          ((DWORD)1 << bitCount) * (DWORD)sizeof(RGBQUAD)
                                    : headerBytes;
  DWORD total;
  if (headerBytes == 0 || !AddFits(room, (DWORD)imageSize, &total)) return nullptr;
  HGLOBAL block;
  BYTE* packed = NewLockedBlock(total, &block);
  if (!packed) return nullptr;
  result = block;
  resultRoom = room;
  resultPixels = packed + room;
  return resultPixels;
}

void KDIB::UseResultBlock() {
  if (!result || bits == resultPixels) return;
  origin = resultPixels + (origin - bits);
  if (ownership & OwnsBits) ModuleFree(bits);
  ownership &= ~DWORD(OwnsBits);
  if (viewed) GlobalUnlock(viewed);
  viewed = nullptr;
  bits = resultPixels;
}

BYTE* KDIB::AttachResultBlock(const void* hdr) {
  if (!hdr) return nullptr;
  const DWORD headerBytes = HeaderBlockSize(hdr);
  const DWORD imageBytes = ImageSizeOf(hdr);
  DWORD total;
  if (headerBytes == 0 || imageBytes == 0 || !AddFits(headerBytes, imageBytes, &total)) return nullptr;
  HGLOBAL block;
  BYTE* packed = NewLockedBlock(total, &block);
  if (!packed) return nullptr;
  BYTE* const pixels = packed + headerBytes;
  // Attach lets go of what the image held before. The block has no room for a longer
  // table, so a table that CompleteColourTable might extend is refused.
  if (!Attach(hdr, pixels, 0) || imageSize != (LONG)imageBytes || TableMayGrow()) {
    ReleaseContents();
    GlobalUnlock(block);
    KeepOrFreeResultGlobal(block);
    return nullptr;
  }
  result = block;
  resultRoom = headerBytes;
  resultPixels = pixels;
  return pixels;
}

bool KDIB::CopyIntoResultBlock() {
  if (HoldsResultBlock()) return true;
  BYTE* pixels = ReserveResultBlock();
  if (!pixels) return false;
  memcpy(pixels, bits, (size_t)imageSize);
  UseResultBlock();
  return true;
}

// A table that kept room for entries it did not need: the pixels move down to directly
// after the header block, and the block is cut to the packed DIB's bytes (a locked
// movable block may move doing so; it is handed on unlocked). When it cannot be cut, the
// pixels move back and the image goes on holding its block.
HGLOBAL KDIB::HandOverResultBlock() {
  if (!HoldsResultBlock()) return nullptr;
  const DWORD headerBytes = HeaderBlockSize(header);
  DWORD total;
  // The room was made for the longest header block the image can come to have.
  if (headerBytes == 0 || headerBytes > resultRoom || !AddFits(headerBytes, (DWORD)imageSize, &total)) return nullptr;
  BYTE* const packed = resultPixels - resultRoom;
  const size_t pixelBytes = (size_t)imageSize;
  const bool cut = headerBytes < resultRoom;
  if (cut) memmove(packed + headerBytes, resultPixels, pixelBytes);
  memcpy(packed, header, headerBytes);
  HGLOBAL block = result;
  if (cut) {
    block = GlobalReAlloc(result, total, GMEM_MOVEABLE);
    if (!block) {
      memmove(resultPixels, packed + headerBytes, pixelBytes);
      Trace("WRN: result block: no global memory to fit it to %lu bytes", (unsigned long)total);
      return nullptr;
    }
  }
  GlobalUnlock(block);
  result = nullptr;
  resultPixels = nullptr;
  resultRoom = 0;
  ReleaseContents();
  return block;
}

void* KDIB::PackedFromBitmap(HPALETTE palette, HBITMAP bitmap, WORD bitCount, DWORD compression) {
  BITMAP description;
  if (!bitmap || GetObject(bitmap, sizeof description, &description) == 0) return nullptr;

  struct {
    BITMAPINFOHEADER header;
    RGBQUAD table[256];
  } info;
  memset(&info, 0, sizeof info);
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = description.bmWidth;
  info.header.biHeight = description.bmHeight;
  info.header.biPlanes = 1;
  info.header.biBitCount = bitCount;
  info.header.biCompression = compression;

  HDC screen = GetDC(nullptr);
  if (!screen) return nullptr;
  HPALETTE previous = nullptr;
  if (palette) previous = SelectPalette(screen, palette, FALSE);

  // Without a pixel buffer GDI completes the header (image size) and the colour table.
  BITMAPINFO* query = reinterpret_cast<BITMAPINFO*>(&info);
  GetDIBits(screen, bitmap, 0, (UINT)description.bmHeight, nullptr, query, DIB_RGB_COLORS);
  BYTE* block = nullptr;
  const dibview::HeaderView view(dibview::ByteReader(&info, sizeof info));
  const DWORD headerBytes = sizeof(BITMAPINFOHEADER) + 4 * dibheader::ColourCount(view);
  const DWORD imageBytes = dibheader::ImageSize(view);
  DWORD total;
  if (headerBytes <= sizeof info && AddFits(headerBytes, imageBytes, &total)) {
    block = static_cast<BYTE*>(ModuleAlloc(total));
  }
  if (block) {
    memcpy(block, &info, headerBytes);
    int rows = GetDIBits(screen, bitmap, 0, (UINT)description.bmHeight, block + headerBytes,
                         reinterpret_cast<BITMAPINFO*>(block), DIB_RGB_COLORS);
    if (rows != description.bmHeight) {
      ModuleFree(block);
      block = nullptr;
    }
  }

  if (palette) SelectPalette(screen, previous, FALSE);
  ReleaseDC(nullptr, screen);
  return block;
}
