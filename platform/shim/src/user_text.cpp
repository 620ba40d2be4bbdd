// USER32 character case conversion in the ANSI code page, and MessageBeep.
// Each character (a lead byte and its trail byte in a double-byte code page) goes
// through UTF-16, is mapped with the Unicode case tables of the C library, and is
// written back when its other case has the same byte length in the code page.
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>
#include <wctype.h>

#include "win32shim/kernel.h"
#include "win32shim/user.h"

namespace {

// Unicode case mapping independent of the process locale; ASCII only where the
// C library has no UTF-8 locale.
locale_t CaseLocale() {
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

WCHAR MapCase(WCHAR c, bool upper) {
  if (c >= 0xD800 && c <= 0xDFFF) return c;  // half of a surrogate pair
  locale_t locale = CaseLocale();
  wint_t mapped;
  if (locale) {
    mapped = upper ? towupper_l(c, locale) : towlower_l(c, locale);
  } else {
    mapped = c;
    if (upper && c >= 'a' && c <= 'z') mapped = c - ('a' - 'A');
    if (!upper && c >= 'A' && c <= 'Z') mapped = c + ('a' - 'A');
  }
  return mapped > 0xFFFF ? c : static_cast<WCHAR>(mapped);
}

// Converts the character of size bytes at p in place.
void ConvertChar(UINT codePage, char* p, int size, bool upper) {
  if (size == 1 && static_cast<unsigned char>(*p) < 0x80) {
    char c = *p;
    if (upper && c >= 'a' && c <= 'z') *p = static_cast<char>(c - ('a' - 'A'));
    if (!upper && c >= 'A' && c <= 'Z') *p = static_cast<char>(c + ('a' - 'A'));
    return;
  }
  WCHAR wide[2];
  if (MultiByteToWideChar(codePage, 0, p, size, wide, 2) != 1) return;
  WCHAR mapped = MapCase(wide[0], upper);
  if (mapped == wide[0]) return;
  char back[4];
  BOOL usedDefault = FALSE;
  int bytes = WideCharToMultiByte(codePage, 0, &mapped, 1, back, sizeof back, nullptr, &usedDefault);
  if (bytes != size || usedDefault) return;
  for (int i = 0; i < size; ++i) p[i] = back[i];
}

// Converts length bytes at text, or up to the terminator when length is -1.
DWORD ConvertText(char* text, DWORD length, bool upper, bool toTerminator) {
  const UINT codePage = GetACP();
  DWORD i = 0;
  while (toTerminator ? text[i] != '\0' : i < length) {
    int size = 1;
    const bool pairFits = toTerminator ? text[i + 1] != '\0' : i + 1 < length;
    if (IsDBCSLeadByteEx(codePage, static_cast<BYTE>(text[i])) && pairFits) size = 2;
    ConvertChar(codePage, text + i, size, upper);
    i += static_cast<DWORD>(size);
  }
  return i;
}

LPSTR ConvertString(LPSTR text, bool upper) {
  if ((reinterpret_cast<UINT_PTR>(text) >> 16) == 0) {
    // One character in the low byte of the "pointer".
    char c = static_cast<char>(reinterpret_cast<UINT_PTR>(text) & 0xFF);
    ConvertChar(GetACP(), &c, 1, upper);
    return reinterpret_cast<LPSTR>(static_cast<UINT_PTR>(static_cast<unsigned char>(c)));
  }
  ConvertText(text, 0, upper, true);
  return text;
}

}  // namespace

extern "C" LPSTR WINAPI CharLowerA(LPSTR text) { return ConvertString(text, false); }

extern "C" LPSTR WINAPI CharUpperA(LPSTR text) { return ConvertString(text, true); }

extern "C" DWORD WINAPI CharLowerBuffA(LPSTR text, DWORD length) {
  if (!text) return 0;
  return ConvertText(text, length, false, false);
}

extern "C" DWORD WINAPI CharUpperBuffA(LPSTR text, DWORD length) {
  if (!text) return 0;
  return ConvertText(text, length, true, false);
}

// There is no sound device to drive: the terminal bell of the controlling terminal
// stands for the beep, where the process has one.
extern "C" BOOL WINAPI MessageBeep(UINT) {
  int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (tty >= 0) {
    ssize_t ignored = write(tty, "\a", 1);
    (void)ignored;
    close(tty);
  }
  return TRUE;
}
