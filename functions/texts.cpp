// Localized texts from the module's string tables (16 texts per block, block id / 16 + 1,
// each entry a 16-bit length in UTF-16 units followed by the units).
#include "functions/texts.h"

#include "include/tbx/abi.h"
#include "support/libinfo.h"

namespace {

// Language identifier requested for each host language code 0 to 48.
const WORD kLanguageOfCode[] = {
    0x0007,  //  0 German
    0x0009,  //  1 English
    0x0001,  //  2 Arabic
    0x0036,  //  3 Afrikaans
    0x001C,  //  4 Albanian
    0x002D,  //  5 Basque
    0x0002,  //  6 Bulgarian
    0x0023,  //  7 Belarusian
    0x0003,  //  8 Catalan
    0x0804,  //  9 Chinese (Simplified)
    0x001A,  // 10 Croatian
    0x0005,  // 11 Czech
    0x0006,  // 12 Danish
    0x0013,  // 13 Dutch
    0x0025,  // 14 Estonian
    0x0038,  // 15 Faeroese
    0x0029,  // 16 Farsi
    0x000B,  // 17 Finnish
    0x000C,  // 18 French
    0x0008,  // 19 Greek
    0x000D,  // 20 Hebrew
    0x000E,  // 21 Hungarian
    0x000F,  // 22 Icelandic
    0x0021,  // 23 Indonesian
    0x0010,  // 24 Italian
    0x0011,  // 25 Japanese
    0x0012,  // 26 Korean
    0x0026,  // 27 Latvian
    0x0027,  // 28 Lithuanian
    0x0014,  // 29 Norwegian
    0x0015,  // 30 Polish
    0x0016,  // 31 Portuguese (stored as 0x0816)
    0x0018,  // 32 Romanian
    0x0019,  // 33 Russian
    0x001B,  // 34 Slovak
    0x0024,  // 35 Slovenian
    0x0000,  // 36
    0x000A,  // 37 Spanish
    0x001D,  // 38 Swedish
    0x001E,  // 39 Thai
    0x001F,  // 40 Turkish
    0x0022,  // 41 Ukrainian
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 42 to 47
    0x0404,  // 48 Chinese (Traditional)
};
const LONG kCodeCount = LONG(sizeof kLanguageOfCode / sizeof kLanguageOfCode[0]);
// Rows 0 to 41 map a user locale's primary language back to a code.
const LONG kLastLocaleRow = 41;

const LONG kCodeEnglish = 1;
const LONG kCodeChineseSimplified = 9;
const LONG kCodeChineseTraditional = 48;
const WORD kPrimaryChinese = 0x04;

const char kSettingsKey[] = "Software\\Brumant\\Appearance\\unspecified";
const char kSettingsValue[] = "Language";
const char kOwnHandlesValue[] = "OwnHandleObjectsOnly";
const DWORD kSettingLifeMs = 1000;

// A number of at most 4 bytes under the settings key; a value shorter than 4 bytes fills
// only the low bytes of a zeroed number. False when the key or the value cannot be read.
bool ReadSetting(const char* name, DWORD* value) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  *value = 0;
  DWORD size = sizeof *value;
  LONG status = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

}  // namespace

LONG LanguageCodeOfLocale(LANGID language) {
  WORD primary = PRIMARYLANGID(language);
  if (primary == kPrimaryChinese) {
    switch (SUBLANGID(language)) {
      case 2:  // People's Republic of China
      case 4:  // Singapore
        return kCodeChineseSimplified;
      case 1:  // Taiwan
      case 3:  // Hong Kong
      case 5:  // Macao
        return kCodeChineseTraditional;
      default:
        return kCodeEnglish;
    }
  }
  if (primary == LANG_NEUTRAL) return kCodeEnglish;
  for (LONG code = 0; code <= kLastLocaleRow; ++code) {
    if (PRIMARYLANGID(kLanguageOfCode[code]) == primary) return code;
  }
  return kCodeEnglish;
}

LONG LanguageCodeFromSettings() {
  DWORD value = 0;
  if (ReadSetting(kSettingsValue, &value)) return LONG(value);
  return LanguageCodeOfLocale(LANGIDFROMLCID(GetUserDefaultLCID()));
}

// A registry read costs about 100 us under Wine, far more than the rest of a small call,
// so the value is kept for a second.
bool OwnHandleObjectsOnlyFromSettings() {
  static bool known = false;
  static bool value = false;
  static DWORD readAt = 0;
  const DWORD now = GetTickCount();
  if (!known || now - readAt >= kSettingLifeMs) {
    DWORD number = 0;
    value = ReadSetting(kOwnHandlesValue, &number) && number != 0;
    readAt = now;
    known = true;
  }
  return value;
}

WORD LanguageIdOfCode(LONG code) {
  if (code == tbx::LanguageFromSettings) code = LanguageCodeFromSettings();
  return (code >= 0 && code < kCodeCount) ? kLanguageOfCode[code] : 0;
}

String LoadText(LONG code, LONG id) {
  LONG block = id / 16 + 1;
  LONG index = id % 16;
  if (block < 1 || block > 0xFFFF || index < 0) return String();
  HMODULE module = LibInfo.ModuleHandle();
  HRSRC resource = FindResourceExA(module, RT_STRING, MAKEINTRESOURCEA(block), LanguageIdOfCode(code));
  if (!resource) return String();
  HGLOBAL data = LoadResource(module, resource);
  const BYTE* entry = data ? static_cast<const BYTE*>(LockResource(data)) : nullptr;
  if (!entry) return String();
  // The walk never passes the end of the block, whatever its lengths say.
  const BYTE* end = entry + SizeofResource(module, resource);
  for (LONG i = 0; i < 16 && end - entry >= 2; ++i) {
    WORD units = WORD(entry[0] | (entry[1] << 8));
    const WCHAR* text = reinterpret_cast<const WCHAR*>(entry + 2);
    if (DWORD(end - entry - 2) / 2 < units) return String();
    if (i == index) return units ? String(text, 0, units) : String();
    entry += 2 + 2 * size_t(units);
  }
  return String();
}
