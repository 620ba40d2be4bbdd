// Fuzz entry: String operations and the text functions under them, driven by a small
// program read from the input: each step picks an operation, the strings it works on,
// and texts, positions and counts (including the largest ones and "to the end").
// Checked after every step: the cached length matches the text, and in a single-byte
// code page the searches and substrings agree with the plain byte operations. Run it in
// a double-byte locale too (LC_ALL=ja_JP.UTF-8), where characters of two bytes count.
#include <string.h>

#include <string>
#include <vector>

#include "support/libinfo.h"
#include "support/string.h"
#include "support/text.h"
#include "tests/fuzz/fuzz_entries.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_util.h"

namespace fuzz {
namespace {

const int kSlots = 3;
const int kMaxSteps = 64;
// Strings that grew beyond this (appending a string to itself doubles it) start over,
// so that a run stays small and fast: a search in a double-byte code page compares
// character by character through the locale, length times length of the sought text.
const unsigned kMaxLength = 256;

// A position or count: small, around the texts' lengths, or one of the extremes.
unsigned Position(Input& in) {
  switch (in.Byte() % 6) {
    case 0: return 0x7FFFFFFF;
    case 1: return 0xFFFFFFFF;
    case 2: return 0x80000000;
    default: return in.Byte() % 48;
  }
}

std::string Model(const String& s) { return std::string(s.GetText(), s.GetLength()); }

void CheckString(const String& s, int slot, int step, Checks& checks) {
  const char* text = s.GetText();
  if (!text) {
    checks.Fail("step %d: string %d has a null text", step, slot);
  } else if (strlen(text) != s.GetLength()) {
    checks.Fail("step %d: string %d holds %lu bytes of text, its length says %u", step, slot,
                (unsigned long)strlen(text), s.GetLength());
  }
}

// A UTF-16 text from the input's bytes, two to a unit, terminated.
std::vector<WCHAR> WideText(const std::string& bytes) {
  std::vector<WCHAR> wide;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    WCHAR unit = WCHAR((unsigned char)bytes[i] | (unsigned char)bytes[i + 1] << 8);
    if (unit == 0) break;
    wide.push_back(unit);
  }
  wide.push_back(0);
  return wide;
}

void Step(Input& in, String* s, int step, bool singleByte, Checks& checks) {
  String& a = s[in.Byte() % kSlots];
  const String& b = s[in.Byte() % kSlots];
  const bool inChars = in.Bool();
  switch (in.Byte() % 30) {
    case 0: a = String(in.Text(64).c_str()); break;
    case 1: {
      const std::string text = in.Text(64);
      const int start = (int)Position(in), count = (int)Position(in);
      a = String(text.c_str(), start, count, inChars);
      break;
    }
    case 2: {
      const std::vector<WCHAR> wide = WideText(in.Text(64));
      const int units = (int)wide.size() - 1;
      const int start = units > 0 ? (int)in.Below((unsigned)units + 1) : 0;
      const int count = in.Bool() ? String::kToEnd : (int)in.Below((unsigned)(units - start) + 1);
      a = in.Bool() ? String(wide.data()) : String(wide.data(), start, count);
      break;
    }
    case 3: a = String((char)in.Byte(), in.Byte() % 80); break;
    case 4: a = b; break;
    case 5: a = in.Text(64).c_str(); break;
    case 6: {
      // A text inside the string's own storage.
      const unsigned at = a.GetLength() ? in.Below(a.GetLength() + 1) : 0;
      a = a.GetText() + at;
      break;
    }
    case 7: {
      const std::string before = Model(a), added = in.Text(64);
      a += added.c_str();
      if (singleByte && Model(a) != before + std::string(added.c_str())) checks.Fail("step %d: += of a text", step);
      break;
    }
    case 8: {
      const std::string expected = Model(a) + Model(b);
      a += b;
      if (Model(a) != expected) checks.Fail("step %d: += of a string", step);
      break;
    }
    case 9: {
      const unsigned at = a.GetLength() ? in.Below(a.GetLength() + 1) : 0;
      const std::string expected = Model(a) + std::string(a.GetText() + at);
      a += a.GetText() + at;
      if (singleByte && Model(a) != expected) checks.Fail("step %d: += of its own text", step);
      break;
    }
    case 10: {
      const std::string expected = Model(a) + Model(b);
      String sum = a + b;
      if (Model(sum) != expected) checks.Fail("step %d: a + b", step);
      a = sum + in.Text(16).c_str();
      break;
    }
    case 11: (void)a.GetLength(inChars); (void)a.GetAt(Position(in)); break;
    case 12: {
      const unsigned index = Position(in) % (a.GetLength() + 2);
      char c = (char)in.Byte();
      if (c == '\0') c = 'x';  // a terminator written into the text would cut it
      a[index] = c;
      break;
    }
    case 13: {
      const WCHAR* wide = a.GetWide();
      if (!wide) checks.Fail("step %d: GetWide gave null", step);
      String back(wide);
      CheckString(back, -1, step, checks);
      break;
    }
    case 14: a.Clear(); break;
    case 15: {
      const unsigned start = Position(in), count = Position(in);
      std::string expected = Model(a);
      if (start < expected.size() && count > 0) expected.erase(start, count);
      a.Remove(start, count, inChars);
      if (singleByte && !inChars && Model(a) != expected) checks.Fail("step %d: Remove(%u, %u)", step, start, count);
      break;
    }
    case 16: {
      const unsigned start = Position(in), count = Position(in);
      const String with(in.Text(40).c_str());
      a.ReplaceRange(start, count, in.Bool() ? with : b, inChars);
      break;
    }
    case 17: {
      const String find(in.Text(8).c_str()), with(in.Text(16).c_str());
      const int maxCount = in.Int();
      a.Replace(in.Bool() ? find : b, in.Bool() ? with : a, maxCount);
      break;
    }
    case 18: {
      const int count = (int)Position(in);
      String left = a.Left(count, inChars);
      CheckString(left, -1, step, checks);
      if (singleByte && !inChars && count > 0 && Model(left) != Model(a).substr(0, (size_t)count)) {
        checks.Fail("step %d: Left(%d)", step, count);
      }
      a = left;
      break;
    }
    case 19: {
      const int start = (int)Position(in), count = (int)Position(in);
      String mid = a.Mid(start, count, inChars);
      CheckString(mid, -1, step, checks);
      const std::string text = Model(a);
      const std::string expected =
          start >= 0 && count > 0 && (size_t)start <= text.size() ? text.substr((size_t)start, (size_t)count) : "";
      if (singleByte && !inChars && Model(mid) != expected) checks.Fail("step %d: Mid(%d, %d)", step, start, count);
      a = mid;
      break;
    }
    case 20: {
      const String separator(in.Text(4).c_str());
      String token = a.Token(in.Int() % 8, in.Bool() ? separator : b, in.Bool());
      CheckString(token, -1, step, checks);
      break;
    }
    case 21: {
      const std::string what = in.Text(8);
      const int found = a.Find(String(what.c_str()), inChars);
      const size_t plain = what.c_str()[0] ? Model(a).find(what.c_str()) : std::string::npos;
      if (singleByte && found != (plain == std::string::npos ? -1 : (int)plain)) {
        checks.Fail("step %d: Find gave %d", step, found);
      }
      for (int i = 0; i < 4; ++i) (void)a.FindNext(String(what.c_str()), inChars);
      break;
    }
    case 22: a = b.ToLower(); break;
    case 23: (void)a.Compare(in.Bool() ? b.GetText() : nullptr); (void)a.CompareNoCase(b.GetText()); break;
    case 24: {
      const std::string text = in.Text(64);
      if (CountChars(text.c_str()) > (int)strlen(text.c_str())) checks.Fail("step %d: CountChars above the byte count", step);
      (void)CountCharsBetween(text.c_str(), text.c_str() + in.Below((unsigned)strlen(text.c_str()) + 1));
      (void)FindChar(text.c_str(), (char)in.Byte());
      (void)FindText(text.c_str(), in.Text(8).c_str(), inChars);
      break;
    }
    case 25: {
      // CopyText into a block of exactly n bytes: the sanitizer sees any byte beyond it.
      const std::string text = in.Text(64);
      const unsigned n = in.Byte() % 72;
      std::vector<char> dest(n ? n : 1, 'z');
      CopyText(n ? dest.data() : nullptr, text.c_str(), n);
      if (n > 0 && strnlen(dest.data(), n) >= n) checks.Fail("step %d: CopyText left no terminator", step);
      break;
    }
    case 26: {
      const std::string x = in.Text(16), y = in.Text(16);
      const unsigned n = Position(in);
      (void)CompareTextN(x.c_str(), y.c_str(), n);
      (void)CompareTextNoCaseN(x.c_str(), y.c_str(), n);
      (void)CompareTextNoCase(x.c_str(), y.c_str());
      (void)CompareChars(x.c_str(), y.c_str());
      break;
    }
    case 27: {
      const String copy(a);
      a += in.Text(8).c_str();
      CheckString(copy, -1, step, checks);
      break;
    }
    case 28: {
      // The module's own use: a handle text written and read back.
      const unsigned type = in.U32(), address = in.U32();
      a.Format("<0x%08x:0x%08x>", type, address);
      char expected[32];
      snprintf(expected, sizeof expected, "<0x%08x:0x%08x>", type, address);
      if (Model(a) != expected) checks.Fail("step %d: the handle text reads %s", step, a.GetText());
      String field = a.Mid(1, String::kToEnd, inChars).Token(in.Byte() % 3, String(":"), in.Bool());
      CheckString(field, -1, step, checks);
      break;
    }
    default: {
      String* heapString = new String(a);
      *heapString += b;
      a = *heapString;
      delete heapString;
      break;
    }
  }
}

}  // namespace

std::string StringOps(const uint8_t* data, size_t size) {
  Checks checks;
  HeapBalance balance(checks);
  {
    const bool singleByte = !LibInfo.DoubleByte();
    Input in(data, size);
    String s[kSlots];
    for (int step = 0; step < kMaxSteps && !in.Empty() && !checks.Failed(); ++step) {
      for (String& each : s) {
        if (each.GetLength() > kMaxLength) each.Clear();
      }
      Step(in, s, step, singleByte, checks);
      for (int i = 0; i < kSlots; ++i) CheckString(s[i], i, step, checks);
    }
  }
  balance.Check();
  return checks.Result();
}

}  // namespace fuzz
