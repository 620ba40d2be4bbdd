// String and its shared, reference-counted StringBuffer.
#include "support/string.h"

#include "support/libinfo.h"
#include "support/text.h"
#include "support/trace.h"

namespace {

// The text of every block with capacity 0; never written.
const char kEmptyText[1] = "";
// What GetWide returns for an empty string or when it gets no memory; it is static, so it must not
// be freed.
const WCHAR kEmptyWide[1] = {0};
// Handed out by operator[] of a string without text; what is written there is lost.
char scratchByte;

const unsigned kMaxCount = 0x7FFFFFFF;

// Smallest multiple of 16 above n: the only growth rule.
unsigned NeededCapacity(unsigned n) {
  // Adding 16 before the division leaves room for the terminator: 15 gives 16, but 16 gives 32.
  // The sum is formed in 64 bits so that a large n cannot wrap to a tiny capacity.
  unsigned long long needed = (static_cast<unsigned long long>(n) + 16) / 16 * 16;
  return needed > 0xFFFFFFF0ull ? 0xFFFFFFF0u : static_cast<unsigned>(needed);
}

inline int Sign(int v) { return (v > 0) - (v < 0); }
inline unsigned Min(unsigned a, unsigned b) { return a < b ? a : b; }
inline int FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Only storage for which this is true came from ModuleAlloc on its own and may go to ModuleFree;
// the inline store is part of the block and the empty text is static.
bool IsSeparateStorage(const StringBuffer* b) { return b->text != b->inlineStore && b->text != kEmptyText; }

// Points the block at storage for capacity bytes: the shared empty text for 0, the
// inline store up to its size, else a separate block of exactly that size.
bool Place(StringBuffer* b, unsigned capacity) {
  if (capacity == 0) {
    b->text = const_cast<char*>(kEmptyText);
    b->capacity = 0;
  } else if (capacity <= StringBuffer::kInlineSize) {
    b->text = b->inlineStore;
    // Records the whole inline size, not the smaller request, so later growth within it needs no
    // new storage.
    b->capacity = StringBuffer::kInlineSize;
  } else {
    char* storage = static_cast<char*>(ModuleAlloc(capacity));
    if (!storage) return false;
    b->text = storage;
    b->capacity = capacity;
  }
  return true;
}

// Returns a block with an empty text and one reference, which belongs to the caller, or null with
// nothing left allocated.
StringBuffer* NewBlock(unsigned capacity) {
  StringBuffer* b = new StringBuffer;
  if (!b) return nullptr;
  b->refCount = 1;
  if (!Place(b, capacity)) {
    // Plain delete instead of DeleteBlock, because Place failed before it gave text any storage
    // and DeleteBlock would inspect that pointer.
    delete b;
    return nullptr;
  }
  // With capacity 0 the text is the shared constant, which must not be written.
  if (b->capacity > 0) b->text[0] = '\0';
  return b;
}

void DeleteBlock(StringBuffer* b) {
  if (IsSeparateStorage(b)) ModuleFree(b->text);
  delete b;
}

}  // namespace

String::String()
    : length(0), buffer(nullptr), wideCache(nullptr), searchPos(0), badIndexGuard(0),
      codePage(LOWORD(LibInfo.CodePage())) {}

String::String(const char* text) : String() { AssignSubstring(text, 0, kToEnd, false); }

String::String(const char* text, int start, int count, bool inChars) : String() {
  AssignSubstring(text, start, count, inChars);
}

String::String(const WCHAR* text) : String() { AssignWide(text, 0, kToEnd); }

String::String(const WCHAR* text, int start, int count) : String() { AssignWide(text, start, count); }

String::String(char c, unsigned count) : String() {
  if (c == '\0') return;
  // The capacity covers count bytes and the terminator written below; a count of 0 still yields a
  // block, with an empty text.
  buffer = NewBlock(NeededCapacity(count));
  if (!buffer) return;
  memset(buffer->text, c, count);
  buffer->text[count] = '\0';
  length = count;
}

// Shares the block instead of copying the text; the first edit through either string separates
// them in MakeWritable. The wide cache and the search position start fresh.
String::String(const String& other) : String() {
  length = other.length;
  buffer = other.buffer;
  if (buffer) ++buffer->refCount;
}

String::~String() {
  Release();
  ModuleFree(wideCache);
  // The guard is nonzero only if someone wrote through the reference that operator[] returned for
  // an index past the text. Such a write cannot be seen when it happens, so it is reported here.
  if (badIndexGuard) Trace("WRN: detected write to String::operator[] with index out of bounds");
}

// ---- block management ----

void String::Release() {
  // Gives up this string's reference and leaves length as it was, so a caller that keeps using the
  // string has to set length itself.
  if (!buffer) return;
  StringBuffer* b = buffer;
  buffer = nullptr;
  if (--b->refCount < 0) {
    Trace("WRN: String buffer released twice!!!");
    return;
  }
  if (b->refCount == 0) DeleteBlock(b);
}

// On success this string is the only holder of its block. That does not yet make the text
// writable: a new block for a string without one has capacity 0 and points at the constant empty
// text, so Reserve must follow before bytes are stored.
bool String::MakeWritable(bool keep) {
  if (!buffer) {
    buffer = NewBlock(0);
    length = 0;
    return buffer != nullptr;
  }
  if (buffer->refCount <= 1) return true;
  StringBuffer* shared = buffer;
  // A copy that keeps the text takes the same capacity, so the text and its terminator are sure to
  // fit.
  StringBuffer* own = NewBlock(keep ? shared->capacity : (length ? NeededCapacity(length) : 0));
  if (!own) return false;  // out of memory: the string keeps sharing and is not changed
  // The count was above 1, so another string still holds the block and it need not be deleted
  // here.
  --shared->refCount;
  if (keep && shared->capacity != 0) {
    memcpy(own->text, shared->text, length + 1);
  } else {
    length = 0;
  }
  buffer = own;
  return true;
}

bool String::Reserve(unsigned needLength, bool keep) {
  // Refuses a shared block, since moving its storage would change the other holders' text; call
  // MakeWritable first.
  if (!buffer || buffer->refCount > 1) return false;
  unsigned needed = NeededCapacity(needLength);
  // Nothing is touched when the capacity suffices, even with keep false, so the caller must then
  // store the new text and length itself.
  if (needed <= buffer->capacity) return true;
  // A block below the inline size has capacity 0 (the shared empty text), so the
  // inline store is never both source and target.
  char* target;
  unsigned capacity;
  if (needed <= StringBuffer::kInlineSize) {
    target = buffer->inlineStore;
    capacity = StringBuffer::kInlineSize;
  } else {
    target = static_cast<char*>(ModuleAlloc(needed));
    if (!target) return false;
    capacity = needed;
  }
  if (keep) {
    // One byte more than length takes the terminator along; from a block with capacity 0 that
    // single byte is all there is to copy.
    memcpy(target, buffer->text, length + 1);
  } else {
    target[0] = '\0';
    length = 0;
  }
  // The old storage goes only after the copy, and a refused allocation returned earlier, so a
  // failure leaves the string as it was.
  if (IsSeparateStorage(buffer)) ModuleFree(buffer->text);
  buffer->text = target;
  buffer->capacity = capacity;
  return true;
}

// Makes room for a text that replaces the old one. Afterwards the block belongs to this string
// alone, but the old text may still stand in it; on failure the old text and its length remain.
bool String::ReserveNew(unsigned needLength) {
  if (buffer && buffer->refCount <= 1) return Reserve(needLength, false);
  // A new block, as large as MakeWritable(false) and then Reserve would make it; the
  // shared block (if any) is released only once the new one is there.
  unsigned capacity = NeededCapacity(needLength);
  // The larger need wins: replacing 40 bytes of text by 3 asks for 48 bytes, not 16.
  if (buffer && length && NeededCapacity(length) > capacity) capacity = NeededCapacity(length);
  StringBuffer* own = NewBlock(capacity);
  if (!own) return false;
  Release();
  buffer = own;
  length = 0;
  return true;
}

void String::TakeBlockOf(String& other) {
  // The reference moves over, so the count stays the same. This string must hold no block at this
  // point, because its pointer is overwritten without a Release.
  buffer = other.buffer;
  length = other.length;
  other.buffer = nullptr;
  other.length = 0;
}

// True when p lies in the storage of a block that this string owns alone, so that a
// move of that storage would leave p dangling.
bool String::OwnsStorage(const char* p) const {
  // A shared block does not count: its other holder keeps the storage alive, so p stays valid when
  // this string moves to a block of its own.
  return buffer && buffer->refCount <= 1 && buffer->capacity > 0 && p >= buffer->text &&
         p < buffer->text + buffer->capacity;
}

// ---- assignment ----

void String::AssignBytes(const char* text, unsigned count) {
  if (count == 0) {
    Clear();
    return;
  }
  if (OwnsStorage(text)) {  // a part of the own text: it only moves forward
    // Source and target may overlap, hence memmove: taking 4 bytes from offset 2 of "abcdef"
    // leaves "cdef". The part always fits, so no allocation can fail here.
    memmove(Text(), text, count);
    Text()[count] = '\0';
    length = count;
    return;
  }
  if (!ReserveNew(count)) return;
  CopyText(Text(), text, count + 1);
  // Measured after the copy instead of taken from count, so that length agrees with what CopyText
  // wrote.
  length = static_cast<unsigned>(strlen(Text()));
}

void String::AssignSubstring(const char* text, int start, int count, bool inChars) {
  if (!text || text == kEmptyText || count <= 0 || start < 0) {
    Clear();
    return;
  }
  if (!inChars) {
    unsigned n = static_cast<unsigned>(strlen(text));
    if (n == 0 || static_cast<unsigned>(start) > n) {
      Clear();
      return;
    }
    // A count past the end is cut: start 4 and count 10 in "abcdef" give 2 bytes, "ef". A start
    // exactly at the end gives 0 and clears the string.
    unsigned bytes = Min(n - static_cast<unsigned>(start), static_cast<unsigned>(count));
    if (bytes == 0) {
      Clear();
      return;
    }
    if (!ReserveNew(bytes)) return;
    memcpy(Text(), text + start, bytes);
    Text()[bytes] = '\0';
    length = bytes;
    return;
  }
  const char* p = text;
  // Walks start characters from the front, since their byte offset is unknown in a double-byte
  // code page; a text that ends earlier clears the string.
  for (int i = 0; i < start; ++i) {
    if (*p == '\0') {
      Clear();
      return;
    }
    p = NextChar(p);
  }
  // An upper bound for the bytes to copy: no more characters are taken than bytes remain or count
  // asks for, and each has at most two bytes. Three characters of a long double-byte text reserve
  // 6 bytes. The doubling is done in 64 bits so that it cannot wrap.
  unsigned m = Min(static_cast<unsigned>(strlen(p)), static_cast<unsigned>(count));
  unsigned long long wanted = LibInfo.DoubleByte() ? 2ull * m : m;
  unsigned reserve = wanted > kMaxCount ? kMaxCount : static_cast<unsigned>(wanted);
  if (reserve == 0) {
    Clear();
    return;
  }
  const char* end = p;
  for (int i = 0; i < count && *end; ++i) end = NextChar(end);
  if (!ReserveNew(reserve)) return;
  unsigned bytes = static_cast<unsigned>(end - p);
  memcpy(Text(), p, bytes);
  Text()[bytes] = '\0';
  length = static_cast<unsigned>(strlen(Text()));
}

void String::AssignWide(const WCHAR* text, int start, int count) {
  if (!text || text[0] == 0 || start < 0 || count <= 0) {
    Clear();
    return;
  }
  // The start is not compared with the length of the text, so the caller must pass one that does
  // not lie beyond the terminator.
  const WCHAR* from = text + start;
  // Only kToEnd looks for the terminator; with any other count the caller vouches for that many
  // units after start.
  if (count == kToEnd) {
    count = 0;
    while (from[count]) ++count;
  }
  // The first conversion only measures. As the count is passed explicitly, the second one writes
  // no terminator, and it is added below.
  int bytes = count ? WideCharToMultiByte(codePage, 0, from, count, nullptr, 0, nullptr, nullptr) : 0;
  if (bytes <= 0) {
    Clear();
    return;
  }
  if (!ReserveNew(static_cast<unsigned>(bytes))) return;
  WideCharToMultiByte(codePage, 0, from, count, Text(), bytes, nullptr, nullptr);
  Text()[bytes] = '\0';
  length = static_cast<unsigned>(bytes);
}

String& String::operator=(const String& other) {
  if (&other == this) return *this;
  StringBuffer* shared = other.buffer;
  // The new reference is taken before the old one is given up: if both strings already share the
  // block, its count goes 2, 3, 2. Only the text is taken over; code page, wide cache and search
  // position stay this string's own.
  if (shared) ++shared->refCount;
  Release();
  buffer = shared;
  length = other.length;
  return *this;
}

String& String::operator=(const char* text) {
  AssignBytes(text, text ? static_cast<unsigned>(strlen(text)) : 0);
  return *this;
}

void String::Append(const char* text, unsigned count) {
  if (count == 0) return;
  // Appending a part of the own text: remember where it is, the storage may move.
  const bool own = OwnsStorage(text);
  const unsigned offset = own ? static_cast<unsigned>(text - buffer->text) : 0;
  // Capacity comes first, so a refused allocation leaves the text unchanged instead of half
  // extended.
  if (!MakeWritable(true) || !Reserve(length + count, true)) return;
  // The storage may have moved in Reserve, so a source inside the own text is found again by its
  // offset.
  const char* from = own ? Text() + offset : text;
  memmove(Text() + length, from, count);
  length += count;
  // Written separately because, when a string is appended to itself, the copy has already
  // overwritten the old terminator: "abc" becomes "abcabc" and only then gets its end.
  Text()[length] = '\0';
}

String& String::operator+=(const char* text) {
  Append(text, text ? static_cast<unsigned>(strlen(text)) : 0);
  return *this;
}

String& String::operator+=(const String& other) {
  // The length is passed by value before anything changes, so s += s doubles the text exactly
  // once.
  Append(other.GetText(), other.length);
  return *this;
}

String operator+(const String& a, const char* b) {
  // The copy shares a's block until the append makes it private, so a is not altered.
  String result(a);
  result += b;
  return result;
}

String operator+(const String& a, const String& b) {
  String result(a);
  result += b;
  return result;
}

// ---- access ----

unsigned String::GetLength(bool inChars) const {
  if (!buffer) return 0;
  if (inChars && LibInfo.DoubleByte()) return static_cast<unsigned>(CountChars(buffer->text));
  return length;
}

const char* String::GetText() const { return buffer ? buffer->text : kEmptyText; }

char String::GetAt(unsigned index) const {
  // An index equal to length is let through and reads the terminator.
  if (!buffer || buffer->capacity == 0 || index > length) return '\0';
  return buffer->text[index];
}

char& String::operator[](unsigned index) {
  // Reset on each call, so that a write lost here earlier is not read back as text.
  scratchByte = '\0';
  if (!buffer || buffer->capacity == 0) return scratchByte;
  // A stray write lands in this member, where the destructor finds it.
  if (index >= length) return badIndexGuard;
  // A read cannot be told from a write here, so even reading a character gives the string its own
  // copy of a shared block. The reference holds only until the text is next moved or released.
  if (!MakeWritable(true)) return scratchByte;
  return Text()[index];
}

const WCHAR* String::GetWide() {
  if (length == 0) return kEmptyWide;
  // The text is converted anew on each call; the member only owns the memory. A pointer returned
  // earlier therefore ends with the next call on a string that has text, or with the string
  // itself.
  ModuleFree(wideCache);
  wideCache = nullptr;
  int units = MultiByteToWideChar(codePage, MB_PRECOMPOSED, GetText(), static_cast<int>(length), nullptr, 0);
  if (units < 0) units = 0;
  // Two bytes per unit and two for the terminator: 3 units take 8 bytes. The conversion is given
  // the length and adds no terminator of its own.
  wideCache = static_cast<WCHAR*>(ModuleAlloc(2 * static_cast<size_t>(units) + 2));
  if (!wideCache) return kEmptyWide;
  if (units > 0) MultiByteToWideChar(codePage, MB_PRECOMPOSED, GetText(), static_cast<int>(length), wideCache, units);
  wideCache[units] = 0;
  return wideCache;
}

// ---- editing ----

void String::Clear() {
  if (buffer) {
    // A shared block is left to its other holders with its text intact; a block held alone stays,
    // with its capacity, for the next text.
    if (buffer->refCount > 1) Release();
    else if (buffer->capacity > 0) buffer->text[0] = '\0';
  }
  length = 0;
}

void String::Remove(unsigned start, unsigned count, bool inChars) {
  if (!buffer || length == 0 || start >= length || count == 0) return;
  if (!MakeWritable(true)) return;
  char* text = Text();
  if (!inChars) {
    // Cut to the end of the text, so the size of the tail below cannot wrap. Removing 3 bytes at 2
    // from "abcdef" moves 2 bytes, "f" and the terminator, and leaves "abf".
    count = Min(count, length - start);
    memmove(text + start, text + start + count, length - start - count + 1);
    length -= count;
    return;
  }
  char* from = text;
  for (unsigned i = 0; i < start; ++i) {
    // With fewer characters than start there is nothing to remove and the text stays as it is.
    if (*from == '\0') return;
    from = const_cast<char*>(NextChar(from));
  }
  const char* to = from;
  for (unsigned i = 0; i < count && *to; ++i) to = NextChar(to);
  memmove(from, to, strlen(to) + 1);
  length = static_cast<unsigned>(strlen(text));
}

void String::Insert(unsigned bytePos, const char* text, unsigned count) {
  // Expects a block held by this string alone, bytePos not above length, and a source outside the
  // own storage, which may move here and is shifted below.
  if (!Reserve(length + count, true)) return;
  char* at = Text() + bytePos;
  // The tail makes room first and takes its terminator along: inserting "c" at 2 in "abd" moves 2
  // bytes.
  memmove(at + count, at, length - bytePos + 1);
  memcpy(at, text, count);
  length += count;
}

void String::ReplaceRange(unsigned start, unsigned count, const String& with, bool inChars) {
  if (!buffer || length == 0) return;
  // A copy of with shares its block, so when with is this string (or shares its
  // block) the edits below happen on a private copy and with stays intact.
  const String replacement(with);
  const unsigned withLength = replacement.length;
  if (!MakeWritable(true)) return;
  if (!inChars && count >= withLength) {
    if (start >= length) return;
    count = Min(count, length - start);
    // Overwrite in place only when all of with fits into the replaced range; a range
    // cut at the end of the text takes the general path, so with is never shortened.
    if (count >= withLength) {
      char* at = Text() + start;
      memcpy(at, replacement.GetText(), withLength);
      if (withLength < count) {
        // Closes the gap when the new text is shorter: replacing 3 bytes at 1 in "abcdef" by "X"
        // moves 3 bytes, "ef" and the terminator, and gives "aXef" with length 4.
        memmove(at + withLength, at + count, length - start - count + 1);
        length -= count - withLength;
      }
      return;
    }
  }
  Remove(start, count, inChars);
  if (withLength == 0) return;
  unsigned bytePos = start;
  if (!inChars) {
    // A start equal to length is allowed and appends: replacing at 3 in "abc" with a longer text
    // adds it at the end.
    if (start > length) return;
  } else {
    const char* p = GetText();
    // Insert needs a byte position, so the characters are counted again in the text that Remove
    // left.
    for (unsigned i = 0; i < start; ++i) {
      if (*p == '\0') return;
      p = NextChar(p);
    }
    bytePos = static_cast<unsigned>(p - GetText());
  }
  Insert(bytePos, replacement.GetText(), withLength);
}

int String::Replace(const String& find, const String& with, int maxCount) {
  if (!buffer || length == 0 || find.length == 0) return 0;
  // Both arguments may be this string or share its block; the copies hold the old text while the
  // edits run on a private one.
  const String pattern(find);
  const String replacement(with);
  const unsigned findLength = pattern.length;
  const unsigned withLength = replacement.length;
  if (!MakeWritable(true)) return 0;
  int replaced = 0;
  unsigned pos = 0;
  while (replaced < maxCount && pos < length) {
    const char* at = GetText() + pos;
    // The position moves by whole characters, so a match cannot begin at the second byte of a
    // pair. The test of the first byte avoids most calls of CompareTextN.
    if (*at == pattern.GetText()[0] && CompareTextN(at, pattern.GetText(), findLength) == 0) {
      if (findLength == withLength) memcpy(Text() + pos, replacement.GetText(), withLength);
      else ReplaceRange(pos, findLength, replacement, false);
      // Steps over the inserted text so that it is not searched again: replacing "a" by "aa" in
      // "aba" ends with "aabaa" and returns 2.
      pos += withLength;
      ++replaced;
    } else {
      pos = static_cast<unsigned>(NextChar(at) - GetText());
    }
  }
  return replaced;
}

// ---- substrings and search ----

String String::Left(int count, bool inChars) const {
  if (!buffer) return String();
  return String(GetText(), 0, count, inChars);
}

String String::Mid(int start, int count, bool inChars) const {
  if (!buffer || start < 0) return String();
  if (!inChars) return String(GetText(), start, count, false);
  const char* from = GetText();
  for (int i = 0; i < start; ++i) {
    if (*from == '\0') return String();
    from = NextChar(from);
  }
  const char* to = from;
  for (int i = 0; i < count && *to; ++i) to = NextChar(to);
  // The bounds were found in characters, but the copy runs in bytes; an empty range gives an empty
  // string.
  return String(from, 0, static_cast<int>(to - from), false);
}

String String::Token(int n, const String& separator, bool remove) {
  String result;
  if (!buffer || length == 0 || n < 0) return result;
  const int separatorLength = static_cast<int>(separator.length);
  int prev = 0;
  // Fields are counted from 0. For n = 1 in "a;b;c" the first separator is at 1, so prev becomes
  // 2, the next is at 3, and the field is "b". The search uses searchPos, so a Find sequence
  // running on this string is lost.
  int pos = Find(separator, false);
  while (n > 0) {
    if (pos == -1) return result;  // fewer than n + 1 fields
    prev = pos + separatorLength;
    --n;
    pos = FindNext(separator, false);
  }
  if (pos == -1) pos = static_cast<int>(length);
  result = Mid(prev, pos - prev, false);
  // The separator after the field goes with it, so "a;b;c" without field 1 is "a;c". After the
  // last field there is none; Remove cuts the count, and the separator before it stays.
  if (remove) Remove(static_cast<unsigned>(prev), static_cast<unsigned>(pos - prev + separatorLength), false);
  return result;
}

int String::Find(const String& what, bool inChars) {
  if (!buffer) return -1;
  int pos = FindText(GetText(), what.GetText(), false);
  // Kept in bytes even when the result is returned in characters, because FindNext continues from
  // it.
  searchPos = pos;
  if (inChars && pos > 0) return CountCharsBetween(GetText(), GetText() + pos);
  return pos;
}

int String::FindNext(const String& what, bool inChars) {
  if (searchPos == -1 || !buffer) return -1;
  // Continues behind the whole last match, so matches do not overlap: "aa" is found once in "aaa".
  // Call Find first and pass the same text, as the step uses the length of what; in a new string
  // the position is 0, as if a match stood there.
  unsigned from = static_cast<unsigned>(searchPos) + what.length;
  int offset = from <= length ? FindText(GetText() + from, what.GetText(), false) : -1;
  if (offset < 0) {
    // After a miss, further calls return -1 until Find starts again.
    searchPos = -1;
    return -1;
  }
  searchPos = static_cast<int>(from) + offset;
  if (inChars) return CountCharsBetween(GetText(), GetText() + searchPos);
  return searchPos;
}

String String::ToLower() const {
  String result(*this);
  if (result.length == 0) return result;
  // The copy still shares this string's block, so it must become private before it is changed in
  // place; without memory the text is returned as it was.
  if (!result.MakeWritable(true)) return result;
  char* text = result.Text();
  if (LibInfo.DoubleByte()) {
    for (char* p = text; *p; p = const_cast<char*>(NextChar(p))) {
      // Only single-byte ASCII characters are changed here. The second byte of a pair may have the
      // value of a capital letter, and NextChar steps over it.
      if (static_cast<unsigned char>(*p) < 0x80) CharLowerBuffA(p, 1);
    }
  } else {
    CharLowerA(text);
  }
  return result;
}

// ---- comparison ----

int String::Compare(const char* text) const {
  // A string without a block and one with capacity 0 are both empty; a null argument also counts
  // as empty in the last two returns.
  const bool hasText = buffer && buffer->capacity > 0;
  if (hasText && text) {
    int result = CompareStringA(LOCALE_USER_DEFAULT, 0, buffer->text, -1, text, -1);
    if (result == CSTR_LESS_THAN) return -1;
    if (result == CSTR_GREATER_THAN) return 1;
    // The locale can rank different texts as equal; the byte comparison then decides, so two
    // non-null texts that compare as 0 here are identical byte for byte.
    if (result == CSTR_EQUAL) return Sign(strcmp(buffer->text, text));
  }
  if (hasText) return buffer->text[0] ? 1 : 0;
  return (text && *text) ? -1 : 0;
}

int String::CompareNoCase(const char* text) const {
  const bool hasText = buffer && buffer->capacity > 0;
  if (hasText && text) {
    int result = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, buffer->text, -1, text, -1);
    if (result == CSTR_LESS_THAN) return -1;
    if (result == CSTR_GREATER_THAN) return 1;
    if (result == CSTR_EQUAL) {
      const unsigned char* a = reinterpret_cast<const unsigned char*>(buffer->text);
      const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
      for (;; ++a, ++b) {
        // Only A to Z are folded in this second pass, so letters beyond ASCII that differ in case
        // stay different: bytes 0xC4 and 0xE4 give -32. The result is the plain difference, so
        // callers may rely on its sign but not on -1 or 1.
        int d = FoldAscii(*a) - FoldAscii(*b);
        if (d != 0 || *a == 0) return d;
      }
    }
  }
  if (hasText) return buffer->text[0] ? 1 : 0;
  return (text && *text) ? -1 : 0;
}
