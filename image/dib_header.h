// The image library's reading of a bitmap header: its colour-table entries and the
// bytes of its header block and pixel array, by the rules KDIB holds pictures by.
// KDIB's static functions apply them to headers in memory, transfer to a header of
// outside input within its block.
#pragma once
#include "include/dib/header_view.h"
#include "platform/win32.h"

namespace dibheader {

// Colour-table entries: for a 40-byte header with bit fields the three masks count as
// entries (a 108-byte header keeps its masks inside itself). 0 for a header that is
// not 12, 40 or 108 bytes.
DWORD ColourCount(const dibview::HeaderView& header);

// Bytes of the header block: header, masks and colour table. 0 for a header of
// another size, or a block that would not fit in a LONG.
DWORD BlockSize(const dibview::HeaderView& header);

// The image-size field, or the bytes of the uncompressed rows (stride x planes x
// rows) when it is 0; 0 when those do not fit in a LONG.
DWORD ImageSize(const dibview::HeaderView& header);

}  // namespace dibheader
