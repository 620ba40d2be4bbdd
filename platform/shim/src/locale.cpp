// The user locale and the ANSI/OEM code pages, derived from the POSIX locale variables
// (LC_ALL, then LC_CTYPE, then LANG; "C", "POSIX" and unset mean US English), read at each
// call. WIN32SHIM_ACP=<number> overrides the ANSI code page and WIN32SHIM_LCID=<hex> the
// user locale.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "internal.h"

namespace {

// Turns the POSIX locale variables into a Windows LCID and a pair of code pages through one
// constant table of languages. CurrentLocale splits the variable's value into language, country
// and modifier, and FindLanguage picks the table row. From that row CodePagesOf derives the code
// pages, and GetUserDefaultLCID the sublanguage; both let the country or script modifier replace
// the row's defaults. GetACP and GetUserDefaultLCID consult their override variables first, while
// GetOEMCP has none. A language that is not in the table ends up as US English with code pages
// 1252 and 437.
struct Region {
  const char* code;  // ISO 3166 country code
  WORD sublanguage;
};

// A language of Windows: its primary language id, code pages and sublanguages by country.
struct Language {
  const char* code;  // ISO 639 code as POSIX locale names use it
  WORD primary;
  // Used when the locale names no country or one that regions does not list.
  WORD defaultSublanguage;
  UINT ansi, oem;
  // Must point to an array ending in a null code, since the search in GetUserDefaultLCID stops
  // only there.
  const Region* regions;
};

const Region kArabic[] = {{"SA", 1}, {"IQ", 2}, {"EG", 3}, {"LY", 4}, {"DZ", 5}, {"MA", 6}, {"TN", 7}, {"OM", 8},
                          {"YE", 9}, {"SY", 10}, {"JO", 11}, {"LB", 12}, {"KW", 13}, {"AE", 14}, {"BH", 15},
                          {"QA", 16}, {nullptr, 0}};
const Region kChinese[] = {{"TW", 1}, {"CN", 2}, {"HK", 3}, {"SG", 4}, {"MO", 5}, {nullptr, 0}};
const Region kGerman[] = {{"DE", 1}, {"CH", 2}, {"AT", 3}, {"LU", 4}, {"LI", 5}, {nullptr, 0}};
const Region kEnglish[] = {{"US", 1}, {"GB", 2}, {"AU", 3}, {"CA", 4}, {"NZ", 5}, {"IE", 6}, {"ZA", 7}, {"JM", 8},
                           {"BZ", 10}, {"TT", 11}, {"ZW", 12}, {"PH", 13}, {"IN", 16}, {"MY", 17}, {"SG", 18},
                           {nullptr, 0}};
// There is no entry for sublanguage 1; the "es" row defaults to 3, the value for ES.
const Region kSpanish[] = {{"MX", 2}, {"ES", 3}, {"GT", 4}, {"CR", 5}, {"PA", 6}, {"DO", 7}, {"VE", 8}, {"CO", 9},
                           {"PE", 10}, {"AR", 11}, {"EC", 12}, {"CL", 13}, {"UY", 14}, {"PY", 15}, {"BO", 16},
                           {"SV", 17}, {"HN", 18}, {"NI", 19}, {"PR", 20}, {"US", 21}, {nullptr, 0}};
const Region kFrench[] = {{"FR", 1}, {"BE", 2}, {"CA", 3}, {"CH", 4}, {"LU", 5}, {"MC", 6}, {nullptr, 0}};
const Region kItalian[] = {{"IT", 1}, {"CH", 2}, {nullptr, 0}};
const Region kDutch[] = {{"NL", 1}, {"BE", 2}, {nullptr, 0}};
const Region kPortuguese[] = {{"BR", 1}, {"PT", 2}, {nullptr, 0}};
const Region kSwedish[] = {{"SE", 1}, {"FI", 2}, {nullptr, 0}};
const Region kCroatian[] = {{"HR", 1}, {"BA", 4}, {nullptr, 0}};
const Region kMalay[] = {{"MY", 1}, {"BN", 2}, {nullptr, 0}};
// Holds just the terminator, so languages without country variants need no null check in the
// search.
const Region kNone[] = {{nullptr, 0}};

// FindLanguage returns the first matching row, so each code should appear once. Primary ids may
// repeat: "hr", "sr" and "bs" share 0x1A and differ by sublanguage and code pages, which is why
// some later checks compare the code instead of the id.
const Language kLanguages[] = {
    {"ar", 0x01, 1, 1256, 720, kArabic},   {"bg", 0x02, 1, 1251, 866, kNone},    {"ca", 0x03, 1, 1252, 850, kNone},
    {"zh", 0x04, 2, 936, 936, kChinese},   {"cs", 0x05, 1, 1250, 852, kNone},    {"da", 0x06, 1, 1252, 850, kNone},
    {"de", 0x07, 1, 1252, 850, kGerman},   {"el", 0x08, 1, 1253, 737, kNone},    {"en", 0x09, 1, 1252, 437, kEnglish},
    {"es", 0x0A, 3, 1252, 850, kSpanish},  {"fi", 0x0B, 1, 1252, 850, kNone},    {"fr", 0x0C, 1, 1252, 850, kFrench},
    {"he", 0x0D, 1, 1255, 862, kNone},     {"iw", 0x0D, 1, 1255, 862, kNone},    {"hu", 0x0E, 1, 1250, 852, kNone},
    {"is", 0x0F, 1, 1252, 850, kNone},     {"it", 0x10, 1, 1252, 850, kItalian}, {"ja", 0x11, 1, 932, 932, kNone},
    {"ko", 0x12, 1, 949, 949, kNone},      {"nl", 0x13, 1, 1252, 850, kDutch},   {"nb", 0x14, 1, 1252, 850, kNone},
    {"no", 0x14, 1, 1252, 850, kNone},     {"nn", 0x14, 2, 1252, 850, kNone},    {"pl", 0x15, 1, 1250, 852, kNone},
    {"pt", 0x16, 1, 1252, 850, kPortuguese}, {"rm", 0x17, 1, 1252, 850, kNone},  {"ro", 0x18, 1, 1250, 852, kNone},
    {"ru", 0x19, 1, 1251, 866, kNone},     {"hr", 0x1A, 1, 1250, 852, kCroatian}, {"sr", 0x1A, 10, 1251, 855, kNone},
    {"bs", 0x1A, 5, 1250, 852, kNone},     {"sk", 0x1B, 1, 1250, 852, kNone},    {"sq", 0x1C, 1, 1250, 852, kNone},
    {"sv", 0x1D, 1, 1252, 850, kSwedish},  {"th", 0x1E, 1, 874, 874, kNone},     {"tr", 0x1F, 1, 1254, 857, kNone},
    {"ur", 0x20, 1, 1256, 720, kNone},     {"id", 0x21, 1, 1252, 850, kNone},    {"uk", 0x22, 1, 1251, 866, kNone},
    {"be", 0x23, 1, 1251, 866, kNone},     {"sl", 0x24, 1, 1250, 852, kNone},    {"et", 0x25, 1, 1257, 775, kNone},
    {"lv", 0x26, 1, 1257, 775, kNone},     {"lt", 0x27, 1, 1257, 775, kNone},    {"tg", 0x28, 1, 1251, 866, kNone},
    {"fa", 0x29, 1, 1256, 720, kNone},     {"vi", 0x2A, 1, 1258, 1258, kNone},   {"hy", 0x2B, 1, 1252, 850, kNone},
    {"az", 0x2C, 1, 1254, 857, kNone},     {"eu", 0x2D, 1, 1252, 850, kNone},    {"mk", 0x2F, 1, 1251, 866, kNone},
    {"af", 0x36, 1, 1252, 850, kNone},     {"ka", 0x37, 1, 1252, 850, kNone},    {"fo", 0x38, 1, 1252, 850, kNone},
    {"hi", 0x39, 1, 1252, 850, kNone},     {"mt", 0x3A, 1, 1252, 850, kNone},    {"ga", 0x3C, 2, 1252, 850, kNone},
    {"ms", 0x3E, 1, 1252, 850, kMalay},    {"kk", 0x3F, 1, 1251, 866, kNone},    {"ky", 0x40, 1, 1251, 866, kNone},
    {"sw", 0x41, 1, 1252, 437, kNone},     {"uz", 0x43, 1, 1254, 857, kNone},    {"tt", 0x44, 1, 1251, 866, kNone},
    {"bn", 0x45, 1, 1252, 850, kNone},     {"pa", 0x46, 1, 1252, 850, kNone},    {"gu", 0x47, 1, 1252, 850, kNone},
    {"ta", 0x49, 1, 1252, 850, kNone},     {"te", 0x4A, 1, 1252, 850, kNone},    {"kn", 0x4B, 1, 1252, 850, kNone},
    {"ml", 0x4C, 1, 1252, 850, kNone},     {"mr", 0x4E, 1, 1252, 850, kNone},    {"mn", 0x50, 1, 1251, 866, kNone},
    {"cy", 0x52, 1, 1252, 850, kNone},     {"gl", 0x56, 1, 1252, 850, kNone},    {"fy", 0x62, 1, 1252, 850, kNone},
    {"lb", 0x6E, 1, 1252, 850, kNone},     {"br", 0x7E, 1, 1252, 850, kNone},    {"oc", 0x82, 1, 1252, 850, kNone},
};

// An absent part is an empty string. The codeset is dropped, so it has no influence on the code
// pages.
struct PosixLocale {
  std::string language, country, modifier;
};

// language[_COUNTRY][.codeset][@modifier]; empty language for C/POSIX/unset.
PosixLocale CurrentLocale() {
  const char* value = nullptr;
  // The first variable that is set and not empty wins: with LC_ALL empty and LANG=de_DE, LANG is
  // used.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    value = getenv(name);
    if (value && *value) break;
    // Without this reset, an empty LANG would leave value pointing at an empty string after the
    // loop.
    value = nullptr;
  }
  PosixLocale locale;
  // The "C." prefix covers forms such as C.UTF-8. The empty language returned here matches no
  // table row.
  if (!value || strcmp(value, "C") == 0 || strcmp(value, "POSIX") == 0 || strncmp(value, "C.", 2) == 0) return locale;
  std::string text = value;
  // The modifier comes last, so it is taken off before the cut at the dot would discard it. For
  // example, sr_RS.UTF-8@latin gives modifier "latin", then "sr_RS", then language "sr" and
  // country "RS".
  size_t at = text.find('@');
  if (at != std::string::npos) {
    locale.modifier = text.substr(at + 1);
    text.resize(at);
  }
  size_t dot = text.find('.');
  if (dot != std::string::npos) text.resize(dot);
  size_t underscore = text.find('_');
  // With no underscore, find returned npos and substr takes the whole text as the language.
  locale.language = text.substr(0, underscore);
  if (underscore != std::string::npos) locale.country = text.substr(underscore + 1);
  return locale;
}

// Ignores case. The result points into the constant table, so it stays valid and must not be
// freed; null means an unknown or empty language.
const Language* FindLanguage(const PosixLocale& locale) {
  for (const Language& language : kLanguages)
    if (strcasecmp(language.code, locale.language.c_str()) == 0) return &language;
  return nullptr;
}

bool IsLatinScript(const PosixLocale& locale) { return strcasecmp(locale.modifier.c_str(), "latin") == 0; }
bool IsCyrillicScript(const PosixLocale& locale) { return strcasecmp(locale.modifier.c_str(), "cyrillic") == 0; }

// Both outputs are written on every path, starting with the US English pair. The row's own pair
// then replaces it, and at most one special case adjusts that: sr@latin moves from 1251/855 to
// 1250/852, and en_GB from 1252/437 to 1252/850, while plain "en" keeps 437.
void CodePagesOf(const PosixLocale& locale, UINT* ansi, UINT* oem) {
  *ansi = 1252;
  *oem = 437;
  const Language* language = FindLanguage(locale);
  if (!language) return;
  *ansi = language->ansi;
  *oem = language->oem;
  // zh_TW, zh_HK and zh_MO get 950 for both pages; zh_CN, zh_SG and plain "zh" keep 936.
  if (language->primary == 0x04) {  // traditional Chinese where it is written
    const char* country = locale.country.c_str();
    if (!strcasecmp(country, "TW") || !strcasecmp(country, "HK") || !strcasecmp(country, "MO")) *ansi = *oem = 950;
  } else if (!strcasecmp(language->code, "sr") && IsLatinScript(locale)) {
    *ansi = 1250;
    *oem = 852;
  } else if ((!strcasecmp(language->code, "uz") || !strcasecmp(language->code, "az")) && IsCyrillicScript(locale)) {
    *ansi = 1251;
    *oem = 866;
  } else if (language->primary == 0x09 && !locale.country.empty() && strcasecmp(locale.country.c_str(), "US") != 0) {
    *oem = 850;  // English outside the US
  }
}

// Succeeds only when strtoul consumes the whole text and the value is not 0, so an unset variable,
// "1252x" and "0" all count as no override. On failure out is left unwritten, so callers must
// check the result first.
bool ParseNumber(const char* text, int base, unsigned long* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  unsigned long value = strtoul(text, &end, base);
  if (*end != '\0' || value == 0) return false;
  *out = value;
  return true;
}

}  // namespace

namespace shim {

// Going through GetACP means that WIN32SHIM_ACP applies here too. A codePage that is not one of
// the three symbolic values is returned unchanged, without a check that it exists.
UINT ResolveCodePage(UINT codePage) {
  if (codePage == CP_ACP || codePage == CP_THREAD_ACP) return GetACP();
  if (codePage == CP_OEMCP) return GetOEMCP();
  return codePage;
}

}  // namespace shim

extern "C" UINT WINAPI GetACP() {
  unsigned long number;
  // A number above 0xFFFF is ignored and the locale decides: 65001 is accepted, 70000 is not.
  if (ParseNumber(getenv("WIN32SHIM_ACP"), 10, &number) && number <= 0xFFFF) return UINT(number);
  UINT ansi, oem;
  CodePagesOf(CurrentLocale(), &ansi, &oem);
  return ansi;
}

// WIN32SHIM_ACP has no effect here: with it set to 1251 and a de_DE locale, the OEM page is still
// 850.
extern "C" UINT WINAPI GetOEMCP() {
  UINT ansi, oem;
  CodePagesOf(CurrentLocale(), &ansi, &oem);
  return oem;
}

// Derived from the LCID, so a WIN32SHIM_LCID override shows up here as well.
extern "C" LANGID WINAPI GetUserDefaultLangID() { return LANGIDFROMLCID(GetUserDefaultLCID()); }

extern "C" LCID WINAPI GetUserDefaultLCID() {
  unsigned long number;
  // Base 16 also accepts a 0x prefix: "407" and "0x407" both give 0x0407.
  if (ParseNumber(getenv("WIN32SHIM_LCID"), 16, &number)) return LCID(number);
  PosixLocale locale = CurrentLocale();
  const Language* language = FindLanguage(locale);
  // The fallback is 0x0409: sublanguage 1 shifted left by 10 bits, plus primary id 9.
  if (!language) return MAKELCID(MAKELANGID(0x09, 1), SORT_DEFAULT);
  WORD sublanguage = language->defaultSublanguage;
  // A listed country replaces the default: de_AT gives sublanguage 3 and LCID 0x0C07, while plain
  // "de" or an unlisted country stays at 0x0407.
  for (const Region* region = language->regions; region->code; ++region)
    if (strcasecmp(region->code, locale.country.c_str()) == 0) sublanguage = region->sublanguage;
  // The script checks follow the country search so that the modifier has the last word: sr@latin
  // gives 0x241A, where plain "sr" gives 0x281A.
  if (!strcasecmp(language->code, "sr") && IsLatinScript(locale)) sublanguage = 9;            // Latin, Serbia
  if (!strcasecmp(language->code, "bs") && IsCyrillicScript(locale)) sublanguage = 8;         // Cyrillic
  // Uzbek changes from 0x0443 to 0x0843 here, matching the switch to 1251/866 in CodePagesOf; the
  // two functions must agree on the script.
  if (!strcasecmp(language->code, "uz") && IsCyrillicScript(locale)) sublanguage = 2;
  if (!strcasecmp(language->code, "az") && IsCyrillicScript(locale)) sublanguage = 2;
  return MAKELCID(MAKELANGID(language->primary, sublanguage), SORT_DEFAULT);
}
