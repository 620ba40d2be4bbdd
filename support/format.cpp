// String::Format: printf-style formatting in two passes over one parse of the format.
// The first pass estimates the output length and tests every text argument for
// readability (an unreadable one makes the fixed error text instead of a fault); the
// buffer is sized once from the estimate, and the second pass writes at most that
// many characters, each conversion through the C library's snprintf.
//
// Both passes walk the format with the same walker and parser (WalkFormat,
// ParseConversion); EstimateConversion and EmitConversion then take exactly the same
// arguments off the argument list: '*' widths and precisions as int; d i o u x X as a
// 32-bit int (printed as a 16-bit one after h), or a 64-bit one after F, N, L, ll or
// I64; e E f g G as double; p and n as pointers; c C as int; s S as a narrow text, or a
// UTF-16 text after l or w.
#include <stdio.h>

#include "support/libinfo.h"
#include "support/string.h"

namespace {

const char kFormatError[] = "<printf format error>";
const unsigned long long kEstimateMax = 0x7FFFFFF0ull;
const int kFieldMax = 0x3FFFFFFF;  // widths and precisions beyond this are clamped

enum ArgSize { kSizeDefault, kSizeNarrow, kSizeWide, kSize64 };

struct Conversion {
  char flags[8];  // '-', '+', '0', ' ', '#' as given (repetitions dropped), zero-terminated
  bool alternate;
  bool leftFromStar;  // a negative '*' width: left-justified
  int width;          // 0 when none
  bool precisionGiven;
  int precision;
  ArgSize size;
  char type;  // the conversion character; '\0' when the format ended
};

void AddFlag(Conversion& c, char flag) {
  size_t n = strlen(c.flags);
  if (!memchr(c.flags, flag, n) && n + 1 < sizeof c.flags) {
    c.flags[n] = flag;
    c.flags[n + 1] = '\0';
  }
}

int ReadNumber(const char*& p) {
  long long value = 0;
  while (*p >= '0' && *p <= '9') {
    if (value < kFieldMax) value = value * 10 + (*p - '0');
    ++p;
  }
  return value > kFieldMax ? kFieldMax : static_cast<int>(value);
}

int Clamp(int v) { return v > kFieldMax ? kFieldMax : v; }

// Reads the conversion behind a '%'; p points behind the '%' and is left behind the
// conversion character. '*' values are taken from args.
const char* ParseConversion(const char* p, va_list& args, Conversion& c) {
  memset(&c, 0, sizeof c);
  int starWidth = 0;
  bool widthFromStar = false;
  for (;; ++p) {
    if (*p == '#') {
      c.alternate = true;
      AddFlag(c, '#');
    } else if (*p == '*') {
      starWidth = va_arg(args, int);
      widthFromStar = true;
    } else if (*p == '-' || *p == '+' || *p == '0' || *p == ' ') {
      AddFlag(c, *p);
    } else {
      break;
    }
  }
  if (widthFromStar && starWidth != 0) {
    if (starWidth < 0) {
      c.leftFromStar = true;
      c.width = starWidth == -0x7FFFFFFF - 1 ? kFieldMax : Clamp(-starWidth);
    } else {
      c.width = Clamp(starWidth);
    }
  } else {
    c.width = ReadNumber(p);
  }
  if (*p == '.') {
    ++p;
    c.precisionGiven = true;
    if (*p == '*') {
      ++p;
      int precision = va_arg(args, int);
      if (precision < 0) c.precisionGiven = false;  // as if no precision were given
      else c.precision = Clamp(precision);
    } else {
      c.precision = ReadNumber(p);
    }
  }
  if (p[0] == 'l' && p[1] == 'l') {
    c.size = kSize64;
    p += 2;
  } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
    c.size = kSize64;
    p += 3;
  } else if (*p == 'h') {
    c.size = kSizeNarrow;
    ++p;
  } else if (*p == 'l' || *p == 'w') {
    c.size = kSizeWide;
    ++p;
  } else if (*p == 'F' || *p == 'N' || *p == 'L') {
    c.size = kSize64;
    ++p;
  }
  c.type = *p;
  if (*p) ++p;
  return p;
}

bool IsInteger(char t) { return strchr("diouxX", t) != nullptr && t != '\0'; }
bool IsFloat(char t) { return strchr("eEfgG", t) != nullptr && t != '\0'; }
bool IsText(char t) { return t == 's' || t == 'S'; }
bool IsChar(char t) { return t == 'c' || t == 'C'; }

size_t WideLength(const WCHAR* w) {
  size_t n = 0;
  while (w[n]) ++n;
  return n;
}

// Appends to a bounded output: at most `left` more characters, always terminated.
// Output cut at the limit ends before a double-byte character that does not fit.
class BoundedOutput {
 public:
  BoundedOutput(char* out, unsigned room) : p(out), left(room), count(0) { *p = '\0'; }

  void Put(const char* text, size_t n) {
    size_t take = n < left ? n : left;
    memcpy(p, text, take);
    Advance(take, take < n);
  }
  // One conversion through snprintf; the format holds exactly one conversion.
  template <class T>
  void Print(const char* format, T value) {
    int n = snprintf(p, static_cast<size_t>(left) + 1, format, value);
    if (n > 0) Advance(static_cast<unsigned>(n) < left ? static_cast<unsigned>(n) : left, static_cast<unsigned>(n) > left);
    *p = '\0';
  }
  unsigned Written() const { return count; }

 private:
  void Advance(size_t n, bool cut) {
    if (cut) n = WholeCharacters(p, n);
    p += n;
    left = cut ? 0 : left - static_cast<unsigned>(n);
    count += static_cast<unsigned>(n);
    *p = '\0';
  }
  // The length of the longest run of whole characters at the start of [from, from + n).
  static size_t WholeCharacters(const char* from, size_t n) {
    size_t i = 0;
    while (i < n) {
      size_t step = IsLeadByte(static_cast<unsigned char>(from[i])) ? 2 : 1;
      if (i + step > n) break;
      i += step;
    }
    return i;
  }
  char* p;
  unsigned left;
  unsigned count;
};

// Bytes that count UTF-16 units need in the code page.
size_t NarrowLength(const WCHAR* w, size_t count, UINT codePage) {
  if (count == 0) return 0;
  int bytes = WideCharToMultiByte(codePage, 0, w, static_cast<int>(count), nullptr, 0, nullptr, nullptr);
  return bytes > 0 ? static_cast<size_t>(bytes) : 0;
}

// "%" flags width [.precision] length type, for one conversion of snprintf.
void BuildFormat(char* out, const Conversion& c, const char* length, char type, bool withPrecision) {
  char* p = out;
  *p++ = '%';
  if (c.leftFromStar) *p++ = '-';
  for (const char* f = c.flags; *f; ++f) *p++ = *f;
  if (c.width > 0) p += sprintf(p, "%d", c.width);
  if (withPrecision && c.precisionGiven) p += sprintf(p, ".%d", c.precision);
  while (*length) *p++ = *length++;
  *p++ = type;
  *p = '\0';
}

// The ANSI form of count UTF-16 units, from the module heap (null when out of memory).
char* NarrowCopy(const WCHAR* w, int count, UINT codePage) {
  int bytes = count > 0 ? WideCharToMultiByte(codePage, 0, w, count, nullptr, 0, nullptr, nullptr) : 0;
  if (bytes < 0) bytes = 0;
  char* text = static_cast<char*>(ModuleAlloc(static_cast<size_t>(bytes) + 1));
  if (!text) return nullptr;
  if (bytes > 0) WideCharToMultiByte(codePage, 0, w, count, text, bytes, nullptr, nullptr);
  text[bytes] = '\0';
  return text;
}

void EmitConversion(BoundedOutput& out, const Conversion& c, va_list& args, UINT codePage) {
  char piece[48];
  const char t = c.type;
  if (IsInteger(t)) {
    if (c.size == kSize64) {
      BuildFormat(piece, c, "ll", t, true);
      out.Print(piece, va_arg(args, long long));
    } else if (c.size == kSizeNarrow) {
      // 'h': the int argument is converted to short or unsigned short first, as in printf.
      const int value = va_arg(args, int);
      BuildFormat(piece, c, "", t, true);
      if (t == 'd' || t == 'i') out.Print(piece, static_cast<int>(static_cast<short>(value)));
      else out.Print(piece, static_cast<int>(static_cast<unsigned short>(value)));
    } else {
      BuildFormat(piece, c, "", t, true);
      out.Print(piece, va_arg(args, int));
    }
  } else if (IsFloat(t)) {
    BuildFormat(piece, c, "", t, true);
    out.Print(piece, va_arg(args, double));
  } else if (t == 'p') {
    BuildFormat(piece, c, "", t, true);
    out.Print(piece, va_arg(args, void*));
  } else if (t == 'n') {
    void* target = va_arg(args, void*);
    if (c.size == kSizeNarrow) *static_cast<short*>(target) = static_cast<short>(out.Written());
    else if (c.size == kSize64) *static_cast<long long*>(target) = out.Written();
    else *static_cast<int*>(target) = static_cast<int>(out.Written());
  } else if (IsChar(t)) {
    int value = va_arg(args, int);
    if (c.size == kSizeWide) {
      WCHAR unit = static_cast<WCHAR>(value);
      char* text = NarrowCopy(&unit, 1, codePage);
      if (!text) return;
      BuildFormat(piece, c, "", 's', false);
      out.Print(piece, static_cast<const char*>(text));
      ModuleFree(text);
    } else {
      BuildFormat(piece, c, "", 'c', false);
      out.Print(piece, value);
    }
  } else if (IsText(t)) {
    if (c.size == kSizeWide) {
      const WCHAR* w = va_arg(args, const WCHAR*);
      size_t units = WideLength(w);
      if (c.precisionGiven && static_cast<size_t>(c.precision) < units) units = static_cast<size_t>(c.precision);
      char* text = NarrowCopy(w, static_cast<int>(units), codePage);
      if (!text) return;
      BuildFormat(piece, c, "", 's', false);
      out.Print(piece, static_cast<const char*>(text));
      ModuleFree(text);
    } else {
      BuildFormat(piece, c, "", 's', true);
      out.Print(piece, va_arg(args, const char*));
    }
  }
  // Any other conversion character takes no argument and writes nothing.
}

// What the first pass takes from one conversion: the room its output may take, whether
// its argument is unreadable (then nothing is formatted), and a narrow text argument,
// which may lie in the string's own storage.
struct Allowance {
  unsigned long long bytes;
  bool unreadable;
  const char* narrowText;
};

// Takes the conversion's argument off args, as EmitConversion does. Numbers get
// max(32, width + precision), texts their length in the code page (at least 1), limited
// to a non-zero precision and raised to the width; '#' adds 2 for a prefix.
Allowance EstimateConversion(const Conversion& c, va_list& args, UINT codePage) {
  Allowance room = {c.alternate ? 2ull : 0ull, false, nullptr};
  const unsigned long long numberAllowance =
      static_cast<unsigned long long>(c.width) + (c.precisionGiven ? c.precision : 0);
  const unsigned long long number = numberAllowance > 32 ? numberAllowance : 32;
  unsigned long long allowance = 0;
  if (IsChar(c.type)) {
    const int value = va_arg(args, int);
    const WCHAR unit = static_cast<WCHAR>(value);
    allowance = c.size == kSizeWide ? NarrowLength(&unit, 1, codePage) : 1;
  } else if (IsText(c.type)) {
    if (c.size == kSizeWide) {
      // The bytes the text needs in the code page, so that double-byte output fits.
      const WCHAR* w = va_arg(args, const WCHAR*);
      room.unreadable = !w || IsBadStringPtrW(w, 0x7FFFFFFF);
      if (!room.unreadable) {
        size_t units = WideLength(w);
        if (c.precisionGiven && c.precision != 0 && units > static_cast<size_t>(c.precision))
          units = static_cast<size_t>(c.precision);
        allowance = NarrowLength(w, units, codePage);
      }
    } else {
      const char* s = va_arg(args, const char*);
      room.unreadable = !s || IsBadStringPtrA(s, 0x7FFFFFFF);
      if (!room.unreadable) {
        allowance = strlen(s);
        room.narrowText = s;
      }
    }
    if (allowance < 1) allowance = 1;
  } else if (IsInteger(c.type)) {
    if (c.size == kSize64) (void)va_arg(args, long long);
    else (void)va_arg(args, int);
    allowance = number;
  } else if (IsFloat(c.type)) {
    (void)va_arg(args, double);
    allowance = number;
  } else if (c.type == 'p') {
    (void)va_arg(args, void*);
    allowance = number;
  } else if (c.type == 'n') {
    void* target = va_arg(args, void*);
    room.unreadable = !target || IsBadReadPtr(target, c.size == kSize64 ? 8 : 4);
  }
  if (IsChar(c.type) || IsText(c.type)) {
    // A UTF-16 text's precision counts units and was applied above.
    const bool limit = !(IsText(c.type) && c.size == kSizeWide);
    if (limit && c.precisionGiven && c.precision != 0 && allowance > static_cast<unsigned long long>(c.precision))
      allowance = static_cast<unsigned long long>(c.precision);
    if (allowance < static_cast<unsigned long long>(c.width)) allowance = static_cast<unsigned long long>(c.width);
  }
  room.bytes += allowance;
  return room;
}

// One walk over the format, for either pass: literal bytes go to literal(text, bytes) (a
// double-byte character whole, "%%" as its one '%'); each conversion, parsed with its '*'
// arguments taken off args, goes to convert(conversion, args), and the walk ends when
// that returns false.
template <class Literal, class Convert>
void WalkFormat(const char* format, va_list& args, Literal literal, Convert convert) {
  for (const char* p = format; *p;) {
    if (IsLeadByte(static_cast<unsigned char>(*p))) {
      const char* next = NextChar(p);
      literal(p, static_cast<size_t>(next - p));
      p = next;
    } else if (*p != '%') {
      literal(p++, 1);
    } else if (p[1] == '%') {
      literal(p, 1);
      p += 2;
    } else {
      Conversion c;
      p = ParseConversion(p + 1, args, c);
      if (!convert(c, args)) return;
    }
  }
}

}  // namespace

int String::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = FormatV(format, args);
  va_end(args);
  return result;
}

int String::FormatV(const char* format, va_list args) {
  if (!format) {
    Clear();
    return 0;
  }
  va_list estimateArgs;
  va_list outputArgs;
  va_copy(estimateArgs, args);
  va_copy(outputArgs, args);

  // First pass: the estimate, and the readability of every text argument. A text
  // argument (or the format) inside the own storage means the output must not be
  // written over it. A lead byte counts 2, even as the format's last byte.
  unsigned long long estimate = 0;
  bool aliased = OwnsStorage(format);
  bool bad = false;
  WalkFormat(
      format, estimateArgs,
      [&](const char* text, size_t bytes) { estimate += IsLeadByte(static_cast<unsigned char>(*text)) ? 2 : bytes; },
      [&](const Conversion& c, va_list& conversionArgs) {
        const Allowance room = EstimateConversion(c, conversionArgs, codePage);
        bad = room.unreadable;
        aliased = aliased || (room.narrowText && OwnsStorage(room.narrowText));
        estimate += room.bytes;
        return !bad;
      });
  va_end(estimateArgs);
  if (bad) {
    va_end(outputArgs);
    *this = kFormatError;
    return 0;
  }
  if (estimate > kEstimateMax) estimate = kEstimateMax;

  // Second pass, into storage sized once from the estimate. When arguments live in
  // the own storage, the output goes to a fresh block and the old one is released after.
  // Without the storage the string keeps its text.
  String previous;
  if (aliased) previous.TakeBlockOf(*this);
  const unsigned limit = static_cast<unsigned>(estimate);
  if (!ReserveNew(limit + 1)) {
    va_end(outputArgs);
    if (aliased) TakeBlockOf(previous);
    return 0;
  }
  BoundedOutput out(Text(), limit);
  WalkFormat(
      format, outputArgs, [&](const char* text, size_t bytes) { out.Put(text, bytes); },
      [&](const Conversion& c, va_list& conversionArgs) {
        EmitConversion(out, c, conversionArgs, codePage);
        return true;
      });
  va_end(outputArgs);
  length = static_cast<unsigned>(strlen(Text()));
  return static_cast<int>(length);
}
