// Functions on zero-terminated 8-bit texts in the module's ANSI code page. In a
// double-byte code page a lead byte and the byte after it are one character, and
// these functions step, count, copy, search and compare whole characters.
#pragma once
#include <stddef.h>

// Number of characters up to the terminator.
int CountChars(const char* text);
// Number of characters from the lower to the higher of the two positions (or to the
// terminator, when it comes first).
int CountCharsBetween(const char* a, const char* b);
// Copies at most n - 1 bytes and a terminator; a double-byte character is copied
// whole or not at all. n = 0 writes nothing.
void CopyText(char* dest, const char* src, unsigned n);
// The first character position whose byte equals c (the terminator when c is 0), or null.
const char* FindChar(const char* text, char c);
// Byte offset of the first occurrence of what (its character index with inChars in a
// double-byte code page); -1 when absent or when what is empty.
int FindText(const char* text, const char* what, bool inChars);

// Locale comparison of two short texts (one character each), ties broken byte-wise.
int CompareChars(const char* a, const char* b);
// Case-insensitive locale comparison; ties broken by a comparison that folds A-Z to a-z.
int CompareTextNoCase(const char* a, const char* b);
// Compares at most n bytes; whole characters in a double-byte code page.
int CompareTextN(const char* a, const char* b, unsigned n);
// The same ignoring case.
int CompareTextNoCaseN(const char* a, const char* b, unsigned n);

// Compares names without regard to case, as names in fixed tables are looked up:
// CompareTextNoCase in a double-byte code page, a byte-wise comparison folding A-Z onto
// a-z otherwise. 0 when they match.
int CompareNameNoCase(const char* a, const char* b);

// The first entry of table whose name matches name by CompareNameNoCase, or null.
template <class Entry, size_t N>
const Entry* FindNamed(const Entry (&table)[N], const char* name) {
  for (const Entry& entry : table) {
    if (CompareNameNoCase(entry.name, name) == 0) return &entry;
  }
  return nullptr;
}
