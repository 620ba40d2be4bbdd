// UTF-16 texts for tests on both platforms: WCHAR is wchar_t on Windows and char16_t on
// Linux, both 16-bit, so literals are written as u"..." and converted unit by unit.
#pragma once

#include <string>

#include "platform/win32.h"

typedef std::basic_string<WCHAR> WideString;

inline WideString Wide(const std::u16string& s) { return WideString(s.begin(), s.end()); }
inline std::u16string Utf16(const WideString& s) { return std::u16string(s.begin(), s.end()); }
