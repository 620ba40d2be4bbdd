// CompareStringA. Both texts are converted from the ANSI code page to UTF-16 and compared
// by collation keys in this order:
//   1. base characters: symbols and punctuation (in code-point order) before digits before
//      letters; letters without case and without accent (Latin-1 accented letters sort
//      with their base letter);
//   2. accents (the letter without case);
//   3. case, lower case first (skipped with NORM_IGNORECASE);
//   4. only without SORT_STRINGSORT: the hyphens and apostrophes, which that "word sort"
//      leaves out of levels 1 to 3, in the order they appear.
// A text that is a prefix of the other sorts first. Plain ASCII texts that differ only in
// letter case are equal with NORM_IGNORECASE and unequal without, as on Windows.
#include <string.h>

#include <string>

#include "internal.h"

namespace {

char16_t Fold(char16_t c) {
  if (c >= 'A' && c <= 'Z') return char16_t(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 32);
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130) return 'i';
    if (c == 0x178) return 0xFF;
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if (oddUpper) return (c & 1) ? char16_t(c + 1) : c;
    return (c & 1) ? c : char16_t(c + 1);
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return char16_t(c + 32);
  if (c >= 0x410 && c <= 0x42F) return char16_t(c + 32);
  if (c >= 0x400 && c <= 0x40F) return char16_t(c + 80);
  if (c >= 0xFF21 && c <= 0xFF3A) return char16_t(c + 32);
  return c;
}

// The base letter of a Latin-1 letter with an accent (after folding).
char16_t BaseLetter(char16_t c) {
  static const char kBases[] = "aaaaaaaceeeeiiiidnooooo/ouuuuyty";  // U+00E0..U+00FF
  if (c >= 0xE0 && c <= 0xFF && c != 0xE6 && c != 0xF0 && c != 0xF7 && c != 0xF8 && c != 0xFE && c != 0xDF)
    return char16_t(kBases[c - 0xE0]);
  return c;
}

bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }

bool IsSymbol(char16_t c) {
  if (c < 0x80) return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c));
  if (c >= 0x80 && c <= 0xBF) return c != 0xAA && c != 0xB5 && c != 0xBA;
  if (c == 0xD7 || c == 0xF7) return true;
  return (c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F);
}

uint32_t PrimaryKey(char16_t c) {
  uint32_t klass = IsSymbol(c) ? 0 : IsDigit(c) ? 1 : 2;
  return klass << 16 | BaseLetter(Fold(c));
}

struct Keys {
  std::u32string primary, secondary, tertiary, special;
};

Keys MakeKeys(const std::u16string& text, DWORD flags) {
  Keys keys;
  bool wordSort = !(flags & SORT_STRINGSORT);
  for (char16_t c : text) {
    if (wordSort && (c == '-' || c == '\'')) {
      keys.special.push_back(c);
      continue;
    }
    if ((flags & NORM_IGNORESYMBOLS) && IsSymbol(c)) continue;
    keys.primary.push_back(PrimaryKey(c));
    keys.secondary.push_back(Fold(c));
    bool upper = Fold(c) != c;
    keys.tertiary.push_back(upper ? 1 : 0);
  }
  return keys;
}

int Order(const std::u32string& a, const std::u32string& b) {
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::u16string Widen(LPCSTR text, int length) {
  size_t n = length < 0 ? strlen(text) : size_t(length);
  return shim::AnsiToUtf16(CP_ACP, text, n);
}

}  // namespace

extern "C" int WINAPI CompareStringA(LCID, DWORD flags, LPCSTR a, int aLength, LPCSTR b, int bLength) {
  if (!a || !b) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DWORD allowed = NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS | SORT_STRINGSORT |
                        NORM_IGNOREKANATYPE | NORM_IGNOREWIDTH;
  if (flags & ~allowed) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  Keys ka = MakeKeys(Widen(a, aLength), flags), kb = MakeKeys(Widen(b, bLength), flags);
  int order = Order(ka.primary, kb.primary);
  if (!order && !(flags & NORM_IGNORENONSPACE)) order = Order(ka.secondary, kb.secondary);
  if (!order && !(flags & NORM_IGNORECASE)) order = Order(ka.tertiary, kb.tertiary);
  if (!order) order = Order(ka.special, kb.special);
  return order < 0 ? CSTR_LESS_THAN : order > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL;
}
