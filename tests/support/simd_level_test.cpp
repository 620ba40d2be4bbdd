// The kernels' SIMD level: the level the processor's features allow, the TBX_SIMD cap
// (this program runs with TBX_SIMD=ssse3), the pick from a table of variants, and code
// compiled for a level through the target attributes.
#include <gtest/gtest.h>
#include <immintrin.h>
#include <stdint.h>

#include <algorithm>
#include <string>

#include "platform/cpu_features.h"
#include "platform/win32.h"
#include "support/simd_level.h"

namespace {

#ifdef TBX_NO_SIMD
// With this value MachineLevel is SIMD_PLAIN whatever the processor offers. Tests that call
// BestSimdLevel directly are not affected by it.
const bool kSimdKernels = false;
#else
const bool kSimdKernels = true;
#endif

// Relies on the enumerators ascending from SIMD_PLAIN to SIMD_AVX2, as do the >= comparisons
// further down. A new level has to be inserted at its place in that order.
SimdLevel Lower(SimdLevel a, SimdLevel b) { return std::min(a, b); }

// What module start may choose on this machine: plain in a build without SIMD kernels.
SimdLevel MachineLevel() { return kSimdKernels ? BestSimdLevel(ReadCpuFeatures()) : SIMD_PLAIN; }

TEST(SimdLevel, FeaturesGiveTheLevel) {
  // The levels form a ladder: a missing step stops the climb even if a later flag is set, so
  // SSE4.1 without SSSE3 stays at SSE2. AVX2 also needs the AVX flag, osxsave, and bits 1 and 2 of
  // xcr0, which stand for the saved SSE and AVX state: 0x7 has both, 0x3 lacks bit 2 and 0x5 lacks
  // bit 1.
  struct Case {
    const char* what;
    CpuFeatures features;  // sse2, ssse3, sse41, avx, avx2, osxsave, xcr0
    SimdLevel level;
  } cases[] = {
      {"nothing", {false, false, false, false, false, false, 0}, SIMD_PLAIN},
      {"SSE2", {true, false, false, false, false, false, 0}, SIMD_SSE2},
      {"SSE4.1 without SSSE3", {true, false, true, false, false, false, 0}, SIMD_SSE2},
      {"SSSE3", {true, true, false, false, false, false, 0}, SIMD_SSSE3},
      {"SSE4.1", {true, true, true, false, false, false, 0}, SIMD_SSE41},
      {"AVX2 saved by the system", {true, true, true, true, true, true, 0x7}, SIMD_AVX2},
      {"AVX2, the system without XSAVE", {true, true, true, true, true, false, 0}, SIMD_SSE41},
      {"AVX2, the AVX state not saved", {true, true, true, true, true, true, 0x3}, SIMD_SSE41},
      {"AVX2, the SSE state not saved", {true, true, true, true, true, true, 0x5}, SIMD_SSE41},
      {"AVX2 flag with AVX hidden", {true, true, true, false, true, true, 0x7}, SIMD_SSE41},
      {"AVX2 flag without SSE4.1", {true, true, false, true, true, true, 0x7}, SIMD_SSSE3},
  };
  for (const Case& c : cases) EXPECT_EQ(BestSimdLevel(c.features), c.level) << c.what;
}

// The compiler's run time reads the same flags, the operating system's support included.
TEST(SimdLevel, ThisProcessorsLevelAgreesWithTheCompilersRunTime) {
  __builtin_cpu_init();
  SimdLevel expected = SIMD_PLAIN;
  // Nested so that a missing feature ends the climb, the same rule BestSimdLevel has to follow.
  if (__builtin_cpu_supports("sse2")) {
    expected = SIMD_SSE2;
    if (__builtin_cpu_supports("ssse3")) {
      expected = SIMD_SSSE3;
      if (__builtin_cpu_supports("sse4.1")) {
        expected = SIMD_SSE41;
        if (__builtin_cpu_supports("avx2")) expected = SIMD_AVX2;
      }
    }
  }
  EXPECT_EQ(BestSimdLevel(ReadCpuFeatures()), expected);
  EXPECT_GE(expected, SIMD_SSE2) << "both builds need SSE2";
}

TEST(SimdLevel, NamesOfTheCap) {
  // Case does not matter and SSE4.1 may be written with or without the point, but the whole text
  // must match: "sse" and "sse2 " with its trailing blank are refused. "plain" is no name either,
  // so the variable cannot ask for the plain kernels.
  struct Case {
    const char* text;
    bool names;
    SimdLevel level;
  } cases[] = {
      {"sse2", true, SIMD_SSE2},   {"SSSE3", true, SIMD_SSSE3}, {"sse41", true, SIMD_SSE41},
      {"Sse4.1", true, SIMD_SSE41}, {"avx2", true, SIMD_AVX2},   {"plain", false, SIMD_PLAIN},
      {"avx512", false, SIMD_PLAIN}, {"sse", false, SIMD_PLAIN},  {"sse2 ", false, SIMD_PLAIN},
      {"", false, SIMD_PLAIN},
  };
  for (const Case& c : cases) {
    SimdLevel level = SIMD_PLAIN;
    EXPECT_EQ(ParseSimdLevel(c.text, &level), c.names) << '"' << c.text << '"';
    // The level is compared only for accepted names; what a refused name leaves in it is not
    // tested.
    if (c.names) {
      EXPECT_EQ(level, c.level) << c.text;
    }
  }
}

TEST(SimdLevel, ModuleStartAppliedTheCapOfTheEnvironment) {
  // On an AVX2 machine this is SSSE3, and on one with SSE2 alone it stays SSE2. The result does
  // not depend on test order, because SimdCap puts the variable and the level back after each of
  // its tests.
  EXPECT_EQ(StartSimdLevel(), Lower(MachineLevel(), SIMD_SSSE3));
  EXPECT_EQ(CurrentSimdLevel(), StartSimdLevel());
  EXPECT_EQ(IgnoredSimdCap(), nullptr);
}

// Module start's step again, with other values of the variable.
class SimdCap : public ::testing::Test {
 protected:
  void TearDown() override {
    // Both steps are needed: setting the variable changes nothing until ChooseSimdLevel reads it
    // again. TearDown also runs after a failed ASSERT, so later tests find the level the program
    // started with.
    SetEnvironmentVariableA("TBX_SIMD", "ssse3");
    ChooseSimdLevel();
  }
};

TEST_F(SimdCap, LowersTheLevelNeverRaisesItAndIgnoresWhatNamesNoLevel) {
  // These strings must outlive the table, which keeps only their c_str pointers.
  const std::string fifty(50, 'x'), seventy(70, 'y');
  struct Case {
    const char* value;  // null: not set
    SimdLevel cap;      // SIMD_AVX2: none
    const char* ignored;
  } cases[] = {
      {"sse2", SIMD_SSE2, nullptr},
      {"SSE4.1", SIMD_SSE41, nullptr},
      {"avx2", SIMD_AVX2, nullptr},
      {nullptr, SIMD_AVX2, nullptr},
      {"", SIMD_AVX2, nullptr},
      {"avx-512", SIMD_AVX2, "avx-512"},
      {fifty.c_str(), SIMD_AVX2, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},  // cut to 40 bytes
      {seventy.c_str(), SIMD_AVX2, "(70 characters)"},  // more than the 63 bytes read
  };
  for (const Case& c : cases) {
    const std::string name = c.value ? '"' + std::string(c.value) + '"' : "not set";
    // A null value removes the variable, which is a different case from setting it to an empty
    // text; both must mean no cap.
    ASSERT_TRUE(SetEnvironmentVariableA("TBX_SIMD", c.value));
    ChooseSimdLevel();
    EXPECT_EQ(StartSimdLevel(), Lower(MachineLevel(), c.cap)) << name;
    EXPECT_EQ(CurrentSimdLevel(), StartSimdLevel()) << name;
    if (c.ignored) {
      ASSERT_NE(IgnoredSimdCap(), nullptr) << name;
      EXPECT_STREQ(IgnoredSimdCap(), c.ignored);
    } else {
      EXPECT_EQ(IgnoredSimdCap(), nullptr) << name;
    }
  }
}

TEST_F(SimdCap, TestsSetLowerLevelsOnly) {
  ASSERT_TRUE(SetEnvironmentVariableA("TBX_SIMD", "sse2"));
  ChooseSimdLevel();
  const SimdLevel start = StartSimdLevel();
  // A request above the start level gives the start level, here SSE2 at most, and the function
  // returns the level really in force.
  EXPECT_EQ(SetSimdLevelForTests(SIMD_AVX2), start);
  EXPECT_EQ(CurrentSimdLevel(), start);
  EXPECT_EQ(SetSimdLevelForTests(SIMD_PLAIN), SIMD_PLAIN);
  EXPECT_EQ(CurrentSimdLevel(), SIMD_PLAIN);
  // Lowering the current level leaves the start level alone, so the upper limit for later requests
  // does not sink with it.
  EXPECT_EQ(StartSimdLevel(), start);
}

TEST(SimdVariants, TheHighestLevelNotAboveTheCurrentOneWins) {
  const SimdVariant<int> ascending[] = {{SIMD_PLAIN, 0}, {SIMD_SSE2, 2}, {SIMD_AVX2, 4}};
  // The order of entries must not matter. At SSE4.1 the pick is 3: taking the first entry that
  // fits would give 2, and the AVX2 entry standing before it has to be skipped.
  const SimdVariant<int> unordered[] = {{SIMD_SSE2, 2}, {SIMD_AVX2, 4}, {SIMD_PLAIN, 0}, {SIMD_SSSE3, 3}};
  // At SIMD_PLAIN no entry is low enough, yet 2 is expected, so a table without a plain variant
  // still yields one. That entry is both the first and the lowest, so this table does not tell
  // which of the two decides.
  const SimdVariant<int> withoutPlain[] = {{SIMD_SSE2, 2}, {SIMD_SSE41, 5}};
  const struct {
    SimdLevel level;
    int ascending, unordered, withoutPlain;
  } cases[] = {
      {SIMD_PLAIN, 0, 0, 2}, {SIMD_SSE2, 2, 2, 2}, {SIMD_SSSE3, 2, 3, 2}, {SIMD_SSE41, 2, 3, 5}, {SIMD_AVX2, 4, 4, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PickSimdVariant(ascending, c.level), c.ascending) << SimdLevelName(c.level);
    EXPECT_EQ(PickSimdVariant(unordered, c.level), c.unordered) << SimdLevelName(c.level);
    EXPECT_EQ(PickSimdVariant(withoutPlain, c.level), c.withoutPlain) << SimdLevelName(c.level);
  }
  // Without a level argument the pick must follow the current level.
  EXPECT_EQ(PickSimdVariant(ascending), PickSimdVariant(ascending, CurrentSimdLevel()));
}

// Code of each level in a file compiled for the SSE2 baseline. The AVX2 function keeps
// 32-byte vectors in memory across a call, which the 32-bit Windows build can do only if
// the function realigns its stack (the caller guarantees 4 or 16 bytes).
TBX_TARGET_SSSE3 void ReverseBytes(const uint8_t* in, uint8_t* out) {
  // _mm_setr_epi8 lists the lowest byte first, so output byte 0 takes input byte 15. Loads and
  // stores are the unaligned forms because the callers pass plain byte arrays.
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), reverse));
}

// Reads exactly eight values and halves the candidates in each step. The comparison is signed; an
// unsigned one would let -5 win over 41.
TBX_TARGET_SSE41 int MaxOfSigned(const int32_t* in) {
  // For the test's input, {-5, 7, -100000, 3} against {41, -2, 40, 0} leaves {41, 7, 40, 3}.
  const __m128i m = _mm_max_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4)));
  // Swapping the halves gives {40, 3, 41, 7}, and the maximum with m is {41, 7, 41, 7}.
  const __m128i n = _mm_max_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
  // Swapping neighbours brings 41 into every lane, so reading the lowest one is enough.
  return _mm_cvtsi128_si32(_mm_max_epi32(n, _mm_shuffle_epi32(n, _MM_SHUFFLE(2, 3, 0, 1))));
}

// Adds i to all eight numbers of vector i. Without noinline the compiler could merge it into the
// caller and keep the vectors in registers, and the test would no longer force them into memory.
// Access through __m256i* assumes 32-byte alignment.
__attribute__((noinline)) TBX_TARGET_AVX2 void AddIndex(__m256i* lanes, int count) {
  for (int i = 0; i < count; ++i) lanes[i] = _mm256_add_epi32(lanes[i], _mm256_set1_epi32(i));
}

// Reads 32 numbers from in, which needs no alignment, and returns their sum modulo 2^32 plus 8 *
// (0 + 1 + 2 + 3) = 48 from AddIndex.
TBX_TARGET_AVX2 uint32_t SumPlusIndex(const uint32_t* in, bool* aligned) {
  __m256i lanes[4];
  for (int i = 0; i < 4; ++i) lanes[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 8 * i));
  *aligned = reinterpret_cast<uintptr_t>(lanes) % 32 == 0;
  AddIndex(lanes, 4);
  __m256i s = _mm256_add_epi32(_mm256_add_epi32(lanes[0], lanes[1]), _mm256_add_epi32(lanes[2], lanes[3]));
  uint32_t out[8];
  // The unaligned store is required, since out is an array of uint32_t with no 32-byte guarantee.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), s);
  uint32_t total = 0;
  for (uint32_t v : out) total += v;
  return total;
}

TEST(SimdTargets, CodeOfEachLevelRunsWhereTheProcessorHasIt) {
  // Taken from the processor, not from CurrentSimdLevel, so that the ssse3 cap of this program
  // does not skip the higher levels. The checks below keep functions from running where their
  // instructions would be illegal.
  const SimdLevel level = BestSimdLevel(ReadCpuFeatures());
  if (level >= SIMD_SSSE3) {
    uint8_t in[16], out[16];
    // The values 1, 4, ... 46 are all different, so a byte in the wrong place is noticed.
    for (int i = 0; i < 16; ++i) in[i] = uint8_t(3 * i + 1);
    ReverseBytes(in, out);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], in[15 - i]) << i;
  }
  if (level >= SIMD_SSE41) {
    const int32_t in[8] = {-5, 7, -100000, 3, 41, -2, 40, 0};
    EXPECT_EQ(MaxOfSigned(in), 41);
  }
  if (level >= SIMD_AVX2) {
    uint32_t in[32], expected = 0;
    for (int i = 0; i < 32; ++i) {
      in[i] = uint32_t(i * i + 1);
      // i / 8 is the number of the vector that holds element i, the amount AddIndex adds to it.
      // The total is 10448 + 48 = 10496.
      expected += in[i] + uint32_t(i / 8);
    }
    // Starts as false, so the check below passes only if the function itself found its array
    // aligned.
    bool aligned = false;
    EXPECT_EQ(SumPlusIndex(in, &aligned), expected);
    EXPECT_TRUE(aligned) << "32-byte vectors on a stack that is not realigned";
  }
}

}  // namespace
