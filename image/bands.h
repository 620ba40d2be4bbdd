// The banded row pass of the 3x3 filters: the stored rows of a picture are computed in
// place from the rows around them as they were before the pass, through a buffer that
// holds one band of original rows at a time rather than the whole picture. On a
// 4000x3000 24-bit picture a whole-picture buffer cost more in first-touch page faults of
// its fresh 36 MB than the filtering itself; a band stays in the cache.
#pragma once
#include <stddef.h>
#include <string.h>

#include "platform/win32.h"

namespace bands {

// Rows per band for rows of rowBytes within budget bytes: at least 1, at most rows (all of
// them when a row takes no byte).
inline size_t BandRows(size_t budget, size_t rowBytes, size_t rows) {
  size_t band = rowBytes ? budget / rowBytes : rows;
  if (band < 1) band = 1;
  if (band > rows) band = rows;
  return band;
}

// Processes stored rows first to end - 1 in bands of at most band rows, each with context
// rows before and after it in a buffer of (band + 2 * context) rows of rowBytes.
// load(y, count, to) puts the count stored rows from y on into consecutive buffer rows
// from to on; process(y, centre) then computes stored row y from centre, its buffer row
// (the rows before and after it at -rowBytes and +rowBytes). Every stored row is loaded
// once: all rows a band needs are loaded before any of its rows is processed, and the
// last 2 * context rows of a band are carried over to the next. Requires first >= context
// and the rows up to end - 1 + context to exist.
template <class Load, class Process>
void ProcessInBands(BYTE* buffer, size_t rowBytes, size_t band, size_t context, size_t first, size_t end, Load load,
          Process process) {
  const size_t carried = 2 * context * rowBytes;
  size_t previous = 0;
  for (size_t start = first; start < end; start += previous) {
    const size_t rows = band < end - start ? band : end - start;
    if (previous == 0) {
      load(start - context, rows + 2 * context, buffer);
    } else {
      memmove(buffer, buffer + previous * rowBytes, carried);
      load(start + context, rows, buffer + carried);
    }
    for (size_t k = 0; k < rows; ++k) process(start + k, buffer + (k + context) * rowBytes);
    previous = rows;
  }
}

}  // namespace bands
