// UTF-8 and UTF-16 for hosts and tests: the module speaks UTF-16 at its boundary,
// consoles and test sources speak UTF-8.
#pragma once
#include <stddef.h>

#include <string>
#include <vector>

#include "platform/win32.h"

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
inline std::string Utf8(const WCHAR* text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    unsigned code = text[i];
    // The length test comes before text[i + 1] is read, so a high surrogate in last place falls
    // through to U+FFFD. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (unsigned(text[i + 1]) - 0xDC00);
      // Skips the low half, which would otherwise come round again as an unpaired surrogate.
      ++i;
    } else if (code >= 0xD800 && code < 0xE000) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out += char(code);
    } else if (code < 0x800) {
      out += char(0xC0 | (code >> 6));
      out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += char(0xE0 | (code >> 12));
      out += char(0x80 | ((code >> 6) & 0x3F));
      out += char(0x80 | (code & 0x3F));
    } else {
      out += char(0xF0 | (code >> 18));
      out += char(0x80 | ((code >> 12) & 0x3F));
      out += char(0x80 | ((code >> 6) & 0x3F));
      out += char(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// UTF-8 to UTF-16, zero-terminated.
inline std::vector<WCHAR> Utf16(const std::string& text) {
  std::vector<WCHAR> out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    unsigned code;
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    code = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    // The mask also drops the sign bits of a negative char; a sequence cut off by the end of text
    // keeps the bits read so far.
    for (int k = 1; k <= extra && i + k < text.size(); ++k) code = (code << 6) | (text[i + k] & 0x3F);
    i += extra + 1;
    if (code >= 0x10000) {
      // Leaves 20 bits, ten for each surrogate: 0x1F600 becomes 0xF600, then D83D DE00.
      code -= 0x10000;
      out.push_back(WCHAR(0xD800 + (code >> 10)));
      out.push_back(WCHAR(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(WCHAR(code));
    }
  }
  // The terminator counts in size(), so empty text yields one element.
  out.push_back(0);
  return out;
}
