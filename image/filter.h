// 3x3 neighbourhood filters: the abstract filter with its four row walkers, and the
// machinery KImage::ApplyFilter uses to run one over a whole picture.
//
// A kernel computes one output value from the centre value at P and its eight
// neighbours: P - dy - dx, P - dy, P - dy + dx (the stored row before), P - dx, P,
// P + dx, and P + dy - dx, P + dy, P + dy + dx (the stored row after). "Before" is in
// storage order: in a bottom-up picture the stored row before is the row below on screen.
#pragma once
#include "platform/win32.h"

class KNeighbourhoodFilter {
 public:
  KNeighbourhoodFilter() : border(1) {}

  // One 8-bit channel; dx is the byte distance between pixels (1, 3 or 4), dy the
  // stride.
  virtual BYTE Kernel(const BYTE* p, LONG dx, LONG dy) const = 0;
  // One 5-5-5 or 5-6-5 pixel; p, dx and dy count 16-bit units. 0 unless provided.
  virtual WORD Kernel555(const WORD* p, LONG dx, LONG dy) const;
  virtual WORD Kernel565(const WORD* p, LONG dx, LONG dy) const;
  virtual ~KNeighbourhoodFilter();

  // Row walkers over one interior stored row: the first and last `border` pixels are
  // copied, every other pixel (every channel byte) comes from the kernel. Source and
  // destination rows are distinct; the source rows before and after must exist. These
  // walk the row through the virtual kernels; a filter may override them with loops
  // that inline its own kernel, with the same results.
  virtual void FilterRow8(BYTE* dst, const BYTE* src, LONG width, LONG stride) const;
  // layout: 555 or 565.
  virtual void FilterRow16(BYTE* dst, const BYTE* src, LONG width, LONG stride, LONG layout) const;
  virtual void FilterRow24(BYTE* dst, const BYTE* src, LONG width, LONG stride) const;
  // The fourth byte of every pixel is copied unchanged.
  virtual void FilterRow32(BYTE* dst, const BYTE* src, LONG width, LONG stride) const;

  // Rows at the top and bottom of the stored picture, and pixels at both ends of each
  // row, that are copied unfiltered.
  const LONG border;

  KNeighbourhoodFilter(const KNeighbourhoodFilter&) = delete;
  KNeighbourhoodFilter& operator=(const KNeighbourhoodFilter&) = delete;
};
