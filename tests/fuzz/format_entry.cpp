// Fuzz entry: String::Format with a format text from the input. A format's contract is
// printf's, so the arguments must fit whatever conversions the text holds; each run
// picks one kind of argument and takes out of the text every character that could
// start a conversion of another kind, then passes a fixed list of arguments of that
// kind, longer than any text can use:
//   0: integers, extremes included, no '*';  1: integers with '*' widths and precisions;
//   2: texts (narrow and UTF-16, null and unreadable among them);  3: doubles (NaN,
//   infinities and the largest included).
// Widths and precisions in the text are kept below 1000, so that the output stays small.
// Checked: the result is the stored length; and for formats that are plain C (flags,
// width, precision and d i o u x X c, nothing else) the output is the C library's, or
// a beginning of it where a conversion outgrows the estimate.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "support/libinfo.h"
#include "support/string.h"
#include "tests/fuzz/fuzz_entries.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_util.h"

namespace fuzz {
namespace {

const char kFormatError[] = "<printf format error>";

// Argument slots a format may use: each conversion takes a value of at most two slots
// (a 64-bit integer on a 32-bit stack), each '*' one more. The integer list holds 48,
// the text list 24 and the double list 16, so formats are kept within 12 conversions
// and 48 slots.
const int kMaxConversions = 12;
const int kMaxSlots = 48;

// The format text without the characters of other argument kinds, or false when it
// has a run of more than three digits or could use more arguments than the lists hold.
bool CleanFormat(const std::string& raw, const char* removed, std::string* out) {
  int digits = 0, percents = 0, stars = 0;
  for (char c : raw) {
    if (c == '\0' || strchr(removed, c)) continue;
    digits = (c >= '0' && c <= '9') ? digits + 1 : 0;
    if (digits > 3) return false;
    if (c == '%') ++percents;
    if (c == '*') ++stars;
    *out += c;
  }
  return percents <= kMaxConversions && 2 * percents + stars <= kMaxSlots;
}

// True when every '%' starts a conversion that C's printf and Format read alike.
// *fits is set when every width is at most 32 and every precision at most 29: the
// output of each conversion then fits in Format's estimate of it (32 characters, 2
// more for '#'), so nothing is cut. Larger ones may be cut at the estimate, which
// does not count the sign of a number whose precision is 32 or more.
bool PlainC(const std::string& format, bool* fits) {
  *fits = true;
  for (size_t i = 0; i < format.size(); ++i) {
    unsigned char c = (unsigned char)format[i];
    if (c >= 0x80) return false;
    if (c != '%') continue;
    ++i;
    if (i < format.size() && format[i] == '%') continue;
    while (i < format.size() && strchr("-+ 0#", format[i])) ++i;
    int width = 0, precision = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') width = width * 10 + (format[i++] - '0');
    bool precisionGiven = false;
    if (i < format.size() && format[i] == '.') {
      precisionGiven = true;
      ++i;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') precision = precision * 10 + (format[i++] - '0');
    }
    if (width > 32 || precision > 29) *fits = false;
    if (i >= format.size()) return false;
    if (strchr("diouxX", format[i])) continue;
    if (format[i] == 'c' && !precisionGiven) continue;
    return false;
  }
  return true;
}

// A text that reads as a narrow text and as a UTF-16 text, both terminated.
struct TextArgument {
  explicit TextArgument(const std::string& text) : bytes(text.begin(), text.end()) {
    for (char& c : bytes) {
      if (c == '\0') c = '?';
    }
    if (bytes.size() % 2) bytes.push_back('!');
    bytes.insert(bytes.end(), 4, '\0');
  }
  std::vector<char> bytes;
};

// The result is the stored length, or 0 with the error text.
void CheckResult(const String& s, int result, Checks& checks) {
  if (result == 0 && strcmp(s.GetText(), kFormatError) == 0 && s.GetLength() == strlen(kFormatError)) return;
  if (result < 0 || (unsigned)result != s.GetLength() || strlen(s.GetText()) != s.GetLength()) {
    checks.Fail("Format returned %d for a text of %lu bytes (length %u)", result, (unsigned long)strlen(s.GetText()),
                s.GetLength());
  }
}

// A block nobody may read: text arguments pointing into it must give the error text.
const char* Unreadable() {
  static void* page = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
  return static_cast<const char*>(page);
}

}  // namespace

std::string FormatText(const uint8_t* data, size_t size) {
  Checks checks;
  HeapBalance balance(checks);
  {
    Input in(data, size);
    const int kind = in.Byte() % 4;
    const std::string raw = in.Text(200);
    static const char* const kRemoved[] = {"sSnpeEfgG*", "sSnpeEfgG", "diouxXcCeEfgGpn*", "sSnpdiouxXcC*"};
    std::string format;
    if (!CleanFormat(raw, kRemoved[kind], &format)) return std::string();

    String s(in.Text(40).c_str());  // the text that Format replaces
    int result = 0;
    if (kind == 0 || kind == 1) {
      int v[48];
      for (int& x : v) x = kind == 0 ? in.Int() : (int)(in.Byte() % 200) - 100;
      result = s.Format(format.c_str(), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11],
                        v[12], v[13], v[14], v[15], v[16], v[17], v[18], v[19], v[20], v[21], v[22], v[23], v[24],
                        v[25], v[26], v[27], v[28], v[29], v[30], v[31], v[32], v[33], v[34], v[35], v[36], v[37],
                        v[38], v[39], v[40], v[41], v[42], v[43], v[44], v[45], v[46], v[47]);
      CheckResult(s, result, checks);
      bool fits = false;
      if (!LibInfo.DoubleByte() && PlainC(format, &fits)) {
        char expected[4096];
        int n = snprintf(expected, sizeof expected, format.c_str(), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                         v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15], v[16], v[17], v[18], v[19], v[20],
                         v[21], v[22], v[23]);
        // Compared as C texts: a %c of 0 ends the text there, as the stored length says.
        // Where a conversion may outgrow its estimate, the output may be cut short.
        const size_t got = strlen(s.GetText());
        const bool same = fits ? strcmp(s.GetText(), expected) == 0
                               : got <= strlen(expected) && memcmp(s.GetText(), expected, got) == 0;
        if (n >= 0 && (size_t)n < sizeof expected && !same) {
          checks.Fail("Format(\"%s\") gave \"%s\", printf \"%s\"", format.c_str(), s.GetText(), expected);
        }
      }
    } else if (kind == 2) {
      std::vector<TextArgument> texts;
      for (int i = 0; i < 8; ++i) texts.emplace_back(in.Text(48));
      const char* p[24];
      bool unreadable = false;
      for (const char*& x : p) {
        const int pick = in.Byte() % 12;
        x = pick < 8 ? texts[pick].bytes.data() : pick < 10 ? texts[0].bytes.data() : pick == 10 ? nullptr : Unreadable();
        unreadable = unreadable || x == nullptr || x == Unreadable();
      }
      result = s.Format(format.c_str(), p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11],
                        p[12], p[13], p[14], p[15], p[16], p[17], p[18], p[19], p[20], p[21], p[22], p[23]);
      CheckResult(s, result, checks);
      if (!unreadable && format.find('<') == std::string::npos && strcmp(s.GetText(), kFormatError) == 0) {
        checks.Fail("the error text without a bad argument");
      }
    } else {
      double d[16];
      for (double& x : d) x = in.Double();
      result = s.Format(format.c_str(), d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11],
                        d[12], d[13], d[14], d[15]);
      CheckResult(s, result, checks);
    }
    // Formatting into a string that shares its block leaves the other string alone.
    String shared(s);
    const std::string before = shared.GetText();
    String other(shared);
    other.Format("%d", 7);
    if (before != shared.GetText()) checks.Fail("Format changed a string that shared the block");
  }
  balance.Check();
  return checks.Result();
}

}  // namespace fuzz
