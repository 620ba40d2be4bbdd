// Whole code-page tables against hashes recorded from the real API: every single byte and
// every lead/trail pair to UTF-16, and every character that a table produces back to bytes.
// Best-fit replacements (a character outside the table written as a similar one) are not
// covered: win32shim writes the default character for them.
#include <gtest/gtest.h>

#include <stdio.h>

#include "platform/win32.h"

namespace {

struct Hash {
  uint64_t value = 1469598103934665603ull;  // FNV-1a
  void Add(uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      value ^= (v >> (8 * i)) & 0xFF;
      value *= 1099511628211ull;
    }
  }
};

// Calls f(bytes, count) for each single byte and each lead/trail pair of the code page.
template <class F>
void ForEachSequence(UINT cp, F f) {
  for (int b = 0; b < 256; ++b) {
    char in[2] = {char(b), 0};
    if (!IsDBCSLeadByteEx(cp, BYTE(b))) {
      f(in, 1);
      continue;
    }
    for (int t = 0; t < 256; ++t) {
      in[1] = char(t);
      f(in, 2);
    }
  }
}

uint64_t DecodingHash(UINT cp) {
  Hash h;
  ForEachSequence(cp, [&](const char* in, int n) {
    WCHAR out[4] = {};
    int units = MultiByteToWideChar(cp, 0, in, n, out, 4);
    h.Add(uint32_t(units));
    for (int i = 0; i < units; ++i) h.Add(out[i]);
  });
  return h.value;
}

uint64_t EncodingHash(UINT cp) {
  Hash h;
  ForEachSequence(cp, [&](const char* in, int n) {
    WCHAR c[4] = {};
    if (MultiByteToWideChar(cp, 0, in, n, c, 4) != 1) return;
    char out[4] = {};
    BOOL used = FALSE;
    int bytes = WideCharToMultiByte(cp, 0, c, 1, out, 4, nullptr, &used);
    h.Add(c[0]);
    h.Add(uint32_t(bytes));
    for (int i = 0; i < bytes; ++i) h.Add(BYTE(out[i]));
    h.Add(uint32_t(used));
  });
  return h.value;
}

struct TableCase {
  UINT cp;
  uint64_t decoding, encoding;  // 0: not recorded yet
};

// Recorded from the real API.
const TableCase kTables[] = {
    {874, 0x99d09face63c169full, 0x569fcfb07ff3a62bull},
    {1250, 0xdf4d202171251e12ull, 0xc082e808f6633acaull},
    {1251, 0xa31ed6011ccccca9ull, 0x70b4ffb3306d2949ull},
    {1252, 0x728e5aa9eb4cc442ull, 0xb475a44e7e81ca9eull},
    {1253, 0xea5b1f980f01901full, 0x03d4a77a7af7b95full},
    {1254, 0xf882df07219b687cull, 0x1354d7abb91692b8ull},
    {1255, 0x160c0e691a3ccc72ull, 0xc3f11512e8c3f3beull},
    {1256, 0x9bc948a02c734166ull, 0xef59e56f4ca3396aull},
    {1257, 0x439a38c997111b9eull, 0x69e3f8c4daa28c92ull},
    {1258, 0xb758de93ec567924ull, 0xfcedbe950eeddc18ull},
    {932, 0xd4991abdfc154db7ull, 0x09672a78b37a93baull},
    {936, 0x0ce65c383f6a20deull, 0xb82d192026fda555ull},
    {949, 0x511197c49027e353ull, 0x2710b5e28d137c5full},
    {950, 0xfa8cd15777ae8518ull, 0xb0d39fb871a2792cull},
};

TEST(CodePageTables, MatchTheRecordedTables) {
  for (const TableCase& c : kTables) {
    uint64_t decoding = DecodingHash(c.cp), encoding = EncodingHash(c.cp);
    if (c.decoding == 0 || c.encoding == 0) {
      char line[96];
      snprintf(line, sizeof line, "{%u, 0x%016llxull, 0x%016llxull},", c.cp, (unsigned long long)decoding,
               (unsigned long long)encoding);
      ADD_FAILURE() << "record: " << line;
      continue;
    }
    EXPECT_EQ(decoding, c.decoding) << "decoding of code page " << c.cp;
    EXPECT_EQ(encoding, c.encoding) << "encoding of code page " << c.cp;
  }
}

}  // namespace
