// Code-page aware counting, copying, searching and comparing of 8-bit texts.
#include "support/text.h"

#include "support/libinfo.h"

namespace {

inline unsigned char Byte(const char* p) { return static_cast<unsigned char>(*p); }

inline int FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

inline int Sign(int v) { return (v > 0) - (v < 0); }

// The byte-wise tie-break of the case-insensitive comparisons: the difference of the
// first bytes that differ after folding A-Z onto a-z.
int CompareFolded(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int d = FoldAscii(Byte(a)) - FoldAscii(Byte(b));
    if (d != 0 || *a == '\0') return d;
  }
}

int CompareBytes(const char* a, const char* b, unsigned n, bool fold) {
  for (; n > 0; --n, ++a, ++b) {
    int d = fold ? FoldAscii(Byte(a)) - FoldAscii(Byte(b)) : Byte(a) - Byte(b);
    if (d != 0 || *a == '\0') return d;
  }
  return 0;
}

// Takes the character at *p into a short zero-terminated text. A lead byte takes the
// byte after it along when n leaves room for it and that byte is not the terminator
// (a text cut after a lead byte is never read past its end). Returns the byte count.
int TakeChar(const char* p, unsigned n, char out[3]) {
  int size = (n > 1 && IsLeadByte(Byte(p)) && p[1] != '\0') ? 2 : 1;
  out[0] = p[0];
  out[1] = size == 2 ? p[1] : '\0';
  out[2] = '\0';
  return size;
}

// Character-wise comparison in a double-byte code page; n counts bytes of a.
int CompareDoubleByteN(const char* a, const char* b, unsigned n, bool ignoreCase) {
  while (n > 0) {
    if (*a == '\0' || *b == '\0') return Byte(a) - Byte(b);
    char ca[3];
    char cb[3];
    int sizeA = TakeChar(a, n, ca);
    int sizeB = TakeChar(b, n, cb);
    int result;
    if (ignoreCase) {
      CharUpperA(ca);
      CharUpperA(cb);
      result = Sign(strcmp(ca, cb));
    } else {
      result = CompareChars(ca, cb);
    }
    if (result != 0) return result;
    n -= static_cast<unsigned>(sizeA);
    a += sizeA;
    b += sizeB;
  }
  return 0;
}

int LocaleResult(int result) {
  if (result == CSTR_LESS_THAN) return -1;
  if (result == CSTR_GREATER_THAN) return 1;
  return 0;
}

}  // namespace

int CountChars(const char* text) {
  if (!text) return 0;
  int count = 0;
  for (const char* p = text; *p; p = NextChar(p)) ++count;
  return count;
}

int CountCharsBetween(const char* a, const char* b) {
  const char* p = a < b ? a : b;
  const char* end = a < b ? b : a;
  int count = 0;
  for (; p < end && *p; p = NextChar(p)) ++count;
  return count;
}

void CopyText(char* dest, const char* src, unsigned n) {
  if (n == 0) return;
  const bool doubleByte = LibInfo.DoubleByte();
  unsigned room = n;
  while (room > 1 && *src) {
    if (doubleByte && IsLeadByte(Byte(src)) && src[1] != '\0') {
      if (room < 3) break;  // the pair and the terminator do not both fit
      *dest++ = *src++;
      *dest++ = *src++;
      room -= 2;
    } else {
      *dest++ = *src++;
      --room;
    }
  }
  *dest = '\0';
}

const char* FindChar(const char* text, char c) {
  const char* p = text;
  for (; *p; p = NextChar(p)) {
    if (*p == c) return p;
  }
  return c == '\0' ? p : nullptr;
}

int FindText(const char* text, const char* what, bool inChars) {
  if (!text || !what) return -1;
  unsigned n = static_cast<unsigned>(strlen(what));
  if (n == 0) return -1;
  for (const char* p = text; *p; p = NextChar(p)) {
    if (*p != what[0]) continue;
    if (n > 1 && CompareTextN(p, what, n) != 0) continue;
    if (inChars && LibInfo.DoubleByte()) return CountCharsBetween(text, p);
    return static_cast<int>(p - text);
  }
  return -1;
}

int CompareChars(const char* a, const char* b) {
  int result = CompareStringA(LOCALE_USER_DEFAULT, SORT_STRINGSORT, a, -1, b, -1);
  if (result != CSTR_EQUAL) return LocaleResult(result);
  if (*a != *b) return Byte(a) - Byte(b);
  return Sign(strcmp(a, b));
}

int CompareTextNoCase(const char* a, const char* b) {
  int result = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, -1, b, -1);
  if (result != CSTR_EQUAL) return LocaleResult(result);
  return CompareFolded(a, b);
}

int CompareNameNoCase(const char* a, const char* b) {
  return LibInfo.DoubleByte() ? CompareTextNoCase(a, b) : CompareFolded(a, b);
}

int CompareTextN(const char* a, const char* b, unsigned n) {
  if (!LibInfo.DoubleByte()) return CompareBytes(a, b, n, false);
  return CompareDoubleByteN(a, b, n, false);
}

int CompareTextNoCaseN(const char* a, const char* b, unsigned n) {
  if (!LibInfo.DoubleByte()) return CompareBytes(a, b, n, true);
  return CompareDoubleByteN(a, b, n, true);
}
