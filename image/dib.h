// The in-memory DIB: an owned copy of the header block (bitmap header, then colour
// table or bit-field masks) plus a pixel array, with everything a pixel loop needs
// derived once when a header is attached.
//
// Pixel formats (DibFormat). Bytes of multi-byte pixels are little-endian; the
// leftmost pixel of a byte sits in its most significant bits.
//
// | value | format               | bits | one pixel                                   | PixelAt | row walker    |
// |-------|----------------------|------|---------------------------------------------|---------|---------------|
// |  0    | DIB_1BPP             |  1   | colour index, leftmost pixel in bit 7       | yes     | -             |
// |  1    | DIB_2BPP             |  2   | colour index, leftmost pixel in bits 7-6    | yes     | -             |
// |  2    | DIB_4BPP             |  4   | colour index, leftmost pixel in bits 7-4    | yes     | -             |
// |  3    | DIB_4BPPRLE          |  -   | 4-bit run-length stream                     | no      | -             |
// |  4    | DIB_8BPP             |  8   | colour index                                | yes     | FilterRow8    |
// |  5    | DIB_8BPPRLE          |  -   | 8-bit run-length stream                     | no      | -             |
// |  6    | DIB_16RGB555         | 16   | word: red 14-10, green 9-5, blue 4-0        | yes     | FilterRow16   |
// |  7    | DIB_16RGB565         | 16   | word: red 15-11, green 10-5, blue 4-0       | yes     | FilterRow16   |
// |  8    | DIB_24RGB888         | 24   | bytes blue, green, red                      | yes     | FilterRow24   |
// |  9    | DIB_32RGB888         | 32   | bytes blue, green, red, fourth byte         | yes     | FilterRow32   |
// | 10    | DIB_32RGBA8888       | 32   | as DIB_32RGB888 (never assigned by Attach)  | yes     | FilterRow32   |
// | 11    | DIB_16RGBbitfields   | 16   | word, channels by other masks               | no      | -             |
// | 12    | DIB_32RGBbitfields   | 32   | dword, channels by other masks              | no      | -             |
// | 13    | DIB_JPEG             |  -   | never assigned                              | no      | -             |
// | 14    | DIB_PNG              |  -   | never assigned                              | no      | -             |
//
// A picture is bottom-up (first stored row = bottom displayed row) unless its header
// height is negative. Rows are padded to a multiple of 4 bytes.
#pragma once
#include "support/heap.h"
#include "platform/win32.h"

enum DibFormat : LONG {
  DIB_1BPP = 0,
  DIB_2BPP = 1,
  DIB_4BPP = 2,
  DIB_4BPPRLE = 3,
  DIB_8BPP = 4,
  DIB_8BPPRLE = 5,
  DIB_16RGB555 = 6,
  DIB_16RGB565 = 7,
  DIB_24RGB888 = 8,
  DIB_32RGB888 = 9,
  DIB_32RGBA8888 = 10,
  DIB_16RGBbitfields = 11,
  DIB_32RGBbitfields = 12,
  DIB_JPEG = 13,
  DIB_PNG = 14,
};

// Which row walker ApplyFilter uses for a format.
enum DibWalker : BYTE { WALK_NONE, WALK_8, WALK_16_555, WALK_16_565, WALK_24, WALK_32 };

struct DibFormatTraits {
  BYTE bitsPerPixel;  // 0 where pixels have no fixed width (run-length, JPEG, PNG)
  bool pixelAccess;   // PixelAt and SetPixelAt read and write this format
  DibWalker walker;   // WALK_NONE: ApplyFilter refuses the format
};

inline constexpr DibFormatTraits kDibFormatTraits[] = {
    {1, true, WALK_NONE},     // DIB_1BPP
    {2, true, WALK_NONE},     // DIB_2BPP
    {4, true, WALK_NONE},     // DIB_4BPP
    {0, false, WALK_NONE},    // DIB_4BPPRLE
    {8, true, WALK_8},        // DIB_8BPP
    {0, false, WALK_NONE},    // DIB_8BPPRLE
    {16, true, WALK_16_555},  // DIB_16RGB555
    {16, true, WALK_16_565},  // DIB_16RGB565
    {24, true, WALK_24},      // DIB_24RGB888
    {32, true, WALK_32},      // DIB_32RGB888
    {32, true, WALK_32},      // DIB_32RGBA8888
    {16, false, WALK_NONE},   // DIB_16RGBbitfields
    {32, false, WALK_NONE},   // DIB_32RGBbitfields
    {0, false, WALK_NONE},    // DIB_JPEG
    {0, false, WALK_NONE},    // DIB_PNG
};

inline constexpr DibFormatTraits kNoFormatTraits = {0, false, WALK_NONE};

constexpr const DibFormatTraits& TraitsOf(DibFormat format) {
  return format >= DIB_1BPP && format <= DIB_PNG ? kDibFormatTraits[format] : kNoFormatTraits;
}

class KNeighbourhoodFilter;

class KDIB : public HeapAllocated {
 public:
  // The ownership field: what the image frees when it is released or attached again.
  enum : DWORD { OwnsHeader = 1, OwnsBits = 4 };
  // Flags of Attach: what the caller hands over with the call.
  enum : DWORD { HandOverHeader = 1, HandOverBits = 4 };

  KDIB();
  virtual ~KDIB();
  KDIB(const KDIB&) = delete;
  KDIB& operator=(const KDIB&) = delete;

  // Copies the header block (12-, 40- or 108-byte header with its colour table or
  // masks) into a block the image owns, and refers to the pixel array. HandOverBits
  // hands the pixel array over (the image owns it), HandOverHeader the caller's header
  // block (freed once copied). Blocks handed over come from the module heap. False when
  // the header cannot be read (image unchanged), has another size, or has a bit count or
  // compression that is not a DIB format.
  bool Attach(const void* header, void* pixels, DWORD flags);

  // Colour-table entries of a header (for a 40-byte header with bit fields the three
  // masks count as entries; a 108-byte header keeps its masks inside itself). These
  // static functions read a header in memory for the bytes of its own kind (12, 40 or
  // 108) and no further; a header of another size counts no entries and no bytes.
  static DWORD ColourCountOf(const void* header);
  // Bytes of the header block: header, masks and colour table. 0 for a header of
  // another size, or a block that would not fit in a LONG.
  static DWORD HeaderBlockSize(const void* header);

  // Pixel (x, y) from the top-left corner of the displayed picture; 0xFFFFFFFF outside
  // the picture or for a format without pixel access.
  DWORD PixelAt(LONG x, LONG y) const;
  // Writes the low bits of value that a pixel holds; false (nothing written) outside
  // the picture or for a format without pixel access.
  bool SetPixelAt(LONG x, LONG y, DWORD value);

  // Makes every pixel of an indexed picture (1, 2, 4 or 8 bits) name a colour: when a
  // pixel holds an index at or beyond the size of its colour table, the table is extended
  // to its full 2, 4, 16 or 256 entries, the added entry i being the grey of the ramp
  // from black to white over those indices (i x 255, 85, 17 or 1), so that the highest
  // index is white; the entries it had stay, and the header's colours-used field becomes
  // the full count. Other pictures, and indexed ones whose pixels stay within their
  // table, are left as they are. False, picture unchanged, when the module heap has no
  // room for the longer header block.
  bool CompleteColourTable();

  // True when the pixel array holds every row the header describes: one plane, and
  // stride x height bytes within imageSize. Pixel access and filters need it; a header
  // that understates its pixel array, or has other planes, gets no pixel access.
  bool RowsInBounds() const { return rowsInBounds; }

  // Transfer to and from packed DIBs (transfer.cpp).
  // Copies a packed DIB (info or core header) out of a global memory block. The block
  // is outside input: the header block and pixel array are checked against the block's
  // size first; false, with the image unchanged, when they do not fit.
  bool LoadPackedFromGlobal(HGLOBAL block);
  // The same checks (and the image-size field filled in), but only the header block is
  // copied: the image reads its pixels inside the block, which stays locked until the
  // image lets go of them (released, attached again, or moved into its result block).
  // The block is the caller's: nothing may write to the pixels before they have moved.
  bool ViewPackedInGlobal(HGLOBAL block);
  // A movable global block holding the image as a packed DIB, header as stored (a result
  // block kept for the next result or a new one, support/kept_blocks.h); null when there
  // is no picture or no memory.
  HGLOBAL ExportPackedToGlobal() const;

  // The result block: a movable global block (one kept from an earlier result or a new
  // one, support/kept_blocks.h) that leaves the module as the packed DIB of a call's
  // result, its pixels worked on in place; every byte of it is written. It keeps room in front of them for
  // the header block, the longer one CompleteColourTable may make included.
  // Moves the pixel array into a new result block (locked while the image holds it); true
  // at once when it is there already. False, image unchanged, when global memory has none.
  bool CopyIntoResultBlock();
  // The two steps of CopyIntoResultBlock, for a pass that reads the pixels where they are
  // and writes the result itself: ReserveResultBlock gives the block's pixel array, laid
  // out as bits is (same stride, rows in the same order) and not yet written, or null;
  // UseResultBlock then makes it the image's pixel array and lets the old one go.
  BYTE* ReserveResultBlock();
  void UseResultBlock();
  // A new picture built in its result block: attaches a copy of header (as Attach does)
  // to the block's pixel array, laid out as the header says and not yet written, and
  // returns that array. Null when the header gives no pixel bytes or global memory has
  // none (the image unchanged), or when Attach refuses the header or it is an 8-bit one
  // with a colour table shorter than 256 entries (the block keeps no room to extend it;
  // the image empty).
  BYTE* AttachResultBlock(const void* header);
  bool HoldsResultBlock() const { return result && bits == resultPixels; }
  // Hands the result block over as the packed DIB of the image: the header block as it is
  // now written in front of the pixels, the block fitted to exactly those bytes and
  // unlocked. The image is empty afterwards. Null, image unchanged, when it holds no
  // result block or the block cannot be fitted.
  HGLOBAL HandOverResultBlock();
  // The bitmap as a packed DIB on the module heap (free with ModuleFree) at the given
  // bit count and compression, converted by GDI through the screen device context.
  static void* PackedFromBitmap(HPALETTE palette, HBITMAP bitmap, WORD bitCount, DWORD compression);
  // The header's image-size field, or the size of its uncompressed rows when it is 0.
  static DWORD ImageSizeOf(const void* header);

  DibFormat format;
  DWORD ownership;
  void* header;
  BYTE* bits;
  HBITMAP bitmap;
  RGBTRIPLE* coreColours;
  RGBQUAD* colours;
  LONG coloursUsed;
  LONG coloursImportant;
  DWORD* masks;
  LONG width;
  LONG height;
  LONG planes;
  LONG bitCount;
  LONG colourDepth;
  LONG imageSize;
  LONG stride;
  BYTE* origin;
  LONG rowStep;

 private:
  // keepPixels: the pixel array and the global block it lies in stay (not freed).
  void ReleaseContents(bool keepPixels = false);
  // The steps of Attach. Ownership: releases the previous contents and takes copy as
  // the header block, with the ownership flags give; false when there is no copy.
  bool TakeHeaderBlock(const void* hdr, BYTE* copy, void* pixels, DWORD flags);
  // Parse: the fields of the header block of blockSize bytes; returns its compression.
  DWORD ReadHeaderBlock(DWORD blockSize);
  // colourDepth, stride, orientation and imageSize; false when the rows do not fit in
  // 32-bit sizes (the picture then has no rows).
  bool DeriveRows();
  // CompleteColourTable may extend the table: an indexed picture with a short one.
  bool TableMayGrow() const;
  // A pixel names an index at or beyond the colour table (TableMayGrow holds).
  bool IndexBeyondTable() const;
  // Lets go of the global blocks: the viewed one is unlocked, the result block freed.
  void ReleaseBlocks();
  bool rowsInBounds;
  // Pixels in global memory: the caller's block they are viewed in (locked, not owned),
  // and the result block (locked, owned), its pixel array and the bytes kept before it.
  HGLOBAL viewed;
  HGLOBAL result;
  BYTE* resultPixels;
  DWORD resultRoom;
};

class KImage : public KDIB {
 public:
  KImage() {}
  ~KImage() override;

  // Sets every pixel whose pixel in mask reads 0 to value; mask positions outside the
  // mask read 0xFFFFFFFF and leave the pixel alone.
  void FillWhereMaskIsZero(const KDIB& mask, DWORD value);
  // CopyIntoResultBlock and then FillWhereMaskIsZero, with the same bytes, in one pass
  // where the mask is 1-bit: each row is read where it is and written into the result
  // block with the mask's zero runs filled. False, image unchanged, when global memory
  // has no result block; one reserved already is used.
  bool CopyIntoResultBlockFillingWhereMaskIsZero(const KDIB& mask, DWORD value);

  // Runs a 3x3 filter over the picture in place (filter.cpp). False, picture
  // unchanged, for a format without row walker or when the work buffer cannot be had.
  bool ApplyFilter(const KNeighbourhoodFilter& filter);
  // CopyIntoResultBlock and ApplyFilter in one pass over the pixels (filter.cpp): the
  // filter reads them where they are and writes the new result block, byte for byte what
  // the two steps give. Where it cannot (a format without walker, rows out of bounds,
  // border rows only, pixels already in the result block) it takes the two steps. False,
  // image unchanged, when global memory has no result block; a format the filter refuses,
  // or no work buffer for a picture already in its block, leaves the pixels unfiltered.
  bool FilterIntoResultBlock(const KNeighbourhoodFilter& filter);
};
