// Picture formats for the equivalence tests of the image library: a case is a header
// kind, bit count, bit-field masks and colours-used field. A random picture of a case is
// loaded twice, so that a fast path and its plain reference run on equal copies, which
// must then hold the same bytes.
#pragma once
#include <string>
#include <vector>

#include "tests/common/picture_builder.h"
#include "tests/common/heap_balance.h"

namespace imagetest {

struct FormatCase {
  const char* name;
  tbxtest::HeaderKind kind;
  int bitCount;
  uint32_t masks[3];  // all 0: none
  uint32_t coloursUsed;
};

// A random picture of the case as a packed DIB.
inline std::vector<uint8_t> RandomPacked(const FormatCase& f, int width, int height, bool topDown, uint32_t seed) {
  tbxtest::PictureBuilder b(f.bitCount, width, height);
  b.Header(f.kind);
  if (f.masks[0]) b.Masks(f.masks[0], f.masks[1], f.masks[2]);
  if (f.coloursUsed) b.ColoursUsed(f.coloursUsed);
  return b.TopDown(topDown).Random(seed).Packed();
}

// Two copies of one random picture of the case, each loaded from a packed DIB.
inline bool LoadCopies(const FormatCase& f, int width, int height, bool topDown, uint32_t seed, KImage& first,
                       KImage& second) {
  HGLOBAL block = tbxtest::ToGlobal(RandomPacked(f, width, height, topDown, seed));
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

// A pass fused with the move into the result block against the move and then the steps
// in place: packed is viewed in a global block and moved by fused(image), which must
// succeed; a copy of it is moved by CopyIntoResultBlock and worked on by steps(image).
// Both tables are completed and both blocks handed over: they hold the same bytes, and
// the block viewed is left as it was.
template <class Fused, class Steps>
void ExpectFusedAsSteps(const std::vector<uint8_t>& packed, Fused fused, Steps steps, const std::string& what) {
  HGLOBAL in = tbxtest::ToGlobal(packed);
  KImage viewed, copied;
  // As the functions take a picture: whatever the load answers, by the pixels it keeps.
  viewed.ViewPackedInGlobal(in);
  copied.LoadPackedFromGlobal(in);
  ASSERT_TRUE(viewed.bits && copied.bits) << what;
  const std::vector<uint8_t> source = tbxtest::GlobalBytes(in);
  ASSERT_TRUE(fused(viewed)) << what;
  EXPECT_TRUE(viewed.HoldsResultBlock()) << what;
  ASSERT_TRUE(copied.CopyIntoResultBlock()) << what;
  steps(copied);
  ASSERT_TRUE(viewed.CompleteColourTable() && copied.CompleteColourTable()) << what;
  HGLOBAL fusedOut = viewed.HandOverResultBlock(), stepsOut = copied.HandOverResultBlock();
  ASSERT_TRUE(fusedOut && stepsOut) << what;
  EXPECT_EQ(tbxtest::GlobalBytes(fusedOut), tbxtest::GlobalBytes(stepsOut)) << what;
  EXPECT_EQ(tbxtest::GlobalBytes(in), source) << what << ": the viewed block changed";
  GlobalFree(fusedOut);
  GlobalFree(stepsOut);
  GlobalFree(in);
}

}  // namespace imagetest
