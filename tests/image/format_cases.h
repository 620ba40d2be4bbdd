// Picture formats for the equivalence tests of the image library: a case is a header
// kind, bit count, bit-field masks and colours-used field. A random picture of a case is
// loaded twice, so that a fast path and its plain reference run on equal copies, which
// must then hold the same bytes.
#pragma once
#include <string>

#include "tests/common/picture_builder.h"
#include "tests/image/heap_checked.h"

namespace imagetest {

struct FormatCase {
  const char* name;
  tbxtest::HeaderKind kind;
  int bitCount;
  uint32_t masks[3];  // all 0: none
  uint32_t coloursUsed;
};

// Two copies of one random picture of the case, each loaded from a packed DIB.
inline bool LoadCopies(const FormatCase& f, int width, int height, bool topDown, uint32_t seed, KImage& first,
                       KImage& second) {
  tbxtest::PictureBuilder b(f.bitCount, width, height);
  b.Header(f.kind);
  if (f.masks[0]) b.Masks(f.masks[0], f.masks[1], f.masks[2]);
  if (f.coloursUsed) b.ColoursUsed(f.coloursUsed);
  b.TopDown(topDown).Random(seed);
  HGLOBAL block = b.Global();
  const bool loaded = first.LoadPackedFromGlobal(block) && second.LoadPackedFromGlobal(block);
  GlobalFree(block);
  return loaded;
}

// The pixel arrays (padding included) and the header blocks (colour tables included)
// are byte for byte the same.
inline void ExpectSameBytes(const KImage& fast, const KImage& plain, const std::string& what) {
  ASSERT_EQ(fast.imageSize, plain.imageSize) << what;
  EXPECT_EQ(memcmp(fast.bits, plain.bits, size_t(fast.imageSize)), 0) << what;
  EXPECT_EQ(memcmp(fast.header, plain.header, KDIB::HeaderBlockSize(fast.header)), 0) << what << ": header block";
}

}  // namespace imagetest
