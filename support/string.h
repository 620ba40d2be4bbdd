// String: reference-counted 8-bit text in the module's ANSI code page, copy on write,
// with character-aware substrings and search, UTF-16 conversion and printf-style
// formatting. Copies share one StringBuffer; the first change through a String
// whose block is shared gives it a private copy. Blocks come from the module heap.
//
// Positions and counts are bytes unless an operation takes inChars = true; then they
// count characters (a double-byte character counts once). kToEnd as a count means
// "to the end". Not thread-safe: strings that share a block belong to one thread.
#pragma once
#include <stdarg.h>

#include "support/heap.h"
#include "platform/win32.h"

// The shared text block. Texts that need at most kInlineSize bytes live in the
// inline store; larger ones in a separate block of exactly the needed size.
struct StringBuffer : HeapAllocated {
  static const unsigned kInlineSize = 32;
  unsigned capacity;  // bytes for text and terminator; 0 only with the shared empty text
  char* text;         // always zero-terminated
  int refCount;       // Strings sharing this block
  char inlineStore[kInlineSize];
};

class String : public HeapAllocated {
 public:
  static const int kToEnd = 0x7FFFFFFF;

  String();
  String(const char* text);
  String(const char* text, int start, int count, bool inChars);
  String(const WCHAR* text);
  String(const WCHAR* text, int start, int count);
  String(char c, unsigned count);
  String(const String& other);
  virtual ~String();

  // Slots 1 and 2: negative, 0 or positive as this string sorts before, equal to or
  // after text (locale order, ties broken byte-wise).
  virtual int Compare(const char* text) const;
  virtual int CompareNoCase(const char* text) const;

  String& operator=(const String& other);
  String& operator=(const char* text);
  String& operator+=(const char* text);
  String& operator+=(const String& other);

  unsigned GetLength(bool inChars = false) const;
  // Never null: the shared empty text when there is no block.
  const char* GetText() const;
  // 0 past the end (the terminator at index GetLength()).
  char GetAt(unsigned index) const;
  // A writable byte. An index outside the text yields a guard byte whose change is
  // reported when the string is destroyed; the text is never written out of bounds.
  char& operator[](unsigned index);
  // UTF-16 copy of the text, owned by the string, valid until the next GetWide or
  // the destruction.
  const WCHAR* GetWide();

  void Clear();
  void Remove(unsigned start, unsigned count, bool inChars);
  void ReplaceRange(unsigned start, unsigned count, const String& with, bool inChars);
  // Replaces up to maxCount occurrences left to right, never re-examining inserted
  // text; returns the number of replacements.
  int Replace(const String& find, const String& with, int maxCount);
  // Replaces the text by the formatted output; the number of characters stored, 0
  // and the text "<printf format error>" when a text argument is unreadable.
  int Format(const char* format, ...);
  int FormatV(const char* format, va_list args);

  String Left(int count, bool inChars) const;
  String Mid(int start, int count, bool inChars) const;
  // The n-th field (0-based) split at separator; with remove, the field and the
  // separator behind it are taken out of this string.
  String Token(int n, const String& separator, bool remove);
  // Position of the first occurrence (-1 if none); remembered for FindNext.
  int Find(const String& what, bool inChars);
  // Position of the next occurrence behind the remembered one; -1 (and remembered
  // as such) when there is none.
  int FindNext(const String& what, bool inChars);
  String ToLower() const;

 private:
  // False when the module heap cannot supply a private block; the string is then unchanged.
  bool MakeWritable(bool keep);
  // False when the module heap cannot supply the storage; the block is then unchanged.
  bool Reserve(unsigned length, bool keep);
  // MakeWritable(false) and Reserve(length, false) in one step, for a text that replaces
  // the whole of the old one: false, and the string unchanged, when the heap cannot
  // supply the block or its storage.
  bool ReserveNew(unsigned length);
  // Moves the block and length of other (which has no block after) into this string,
  // which must have none.
  void TakeBlockOf(String& other);
  void Release();
  void AssignBytes(const char* text, unsigned count);
  void AssignSubstring(const char* text, int start, int count, bool inChars);
  void AssignWide(const WCHAR* text, int start, int count);
  void Append(const char* text, unsigned count);
  void Insert(unsigned bytePos, const char* text, unsigned count);
  bool OwnsStorage(const char* p) const;
  char* Text() { return buffer->text; }

  unsigned length;
  StringBuffer* buffer;
  WCHAR* wideCache;
  int searchPos;
  char badIndexGuard;
  unsigned codePage;
};

String operator+(const String& a, const char* b);
String operator+(const String& a, const String& b);
