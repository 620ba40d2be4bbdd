// Code pages: information, lead bytes, and conversion between ANSI/OEM code pages,
// UTF-8 and UTF-16.
//
// Each code page gets its tables once, on first use, from iconv ("CP<number>"): every
// single byte, every lead/trail pair, and the reverse direction for every BMP character.
// Bytes that the iconv tables leave undefined get the values Windows gives them: C1 bytes
// map to U+0080-U+009F, the remaining gaps to private-use characters; an invalid double-
// byte sequence becomes the code page's default Unicode character (U+30FB in 932, '?'
// elsewhere); the user-defined areas of 936, 949 and 950 map to the private-use area as
// on Windows. Characters a code page lacks become its default character; there is no
// best-fit mapping to similar letters. UTF-8 is converted here without iconv.
#include <iconv.h>
#include <string.h>

#include <map>
#include <memory>
#include <mutex>

#include "internal.h"

namespace {

struct LeadRanges {
  UINT codePage;
  BYTE ranges[MAX_LEADBYTES];
};

// Lead-byte ranges as GetCPInfo reports them, ended by a pair of zeros.
const LeadRanges kLeadRanges[] = {
    {932, {0x81, 0x9F, 0xE0, 0xFC}},
    {936, {0x81, 0xFE}},
    {949, {0x81, 0xFE}},
    {950, {0x81, 0xFE}},
};

struct Fill {
  BYTE byte;
  char16_t unicode;
};

// Windows' values for single bytes that the iconv tables leave undefined (C1 bytes are
// handled by rule).
const Fill kFills874[] = {{0xDB, 0xF8C1}, {0xDC, 0xF8C2}, {0xDD, 0xF8C3}, {0xDE, 0xF8C4},
                          {0xFC, 0xF8C5}, {0xFD, 0xF8C6}, {0xFE, 0xF8C7}, {0xFF, 0xF8C8}};
const Fill kFills1253[] = {{0xAA, 0xF8F9}, {0xD2, 0xF8FA}, {0xFF, 0xF8FB}};
const Fill kFills1255[] = {{0xCA, 0x05BA}, {0xD9, 0xF88D}, {0xDA, 0xF88E}, {0xDB, 0xF88F}, {0xDC, 0xF890}, {0xDD, 0xF891},
                           {0xDE, 0xF892}, {0xDF, 0xF893}, {0xFB, 0xF894}, {0xFC, 0xF895}, {0xFF, 0xF896}};
const Fill kFills1257[] = {{0xA1, 0xF8FC}, {0xA5, 0xF8FD}};
const Fill kFills932[] = {{0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3}};
const Fill kFills936[] = {{0x80, 0x20AC}, {0xFF, 0xF8F5}};
const Fill kFills949[] = {{0x80, 0x0080}, {0xFF, 0xF8F7}};
const Fill kFills950[] = {{0x80, 0x0080}, {0xFF, 0xF8F8}};

struct FillTable {
  UINT codePage;
  const Fill* fills;
  size_t count;
};
#define TBX_FILLS(cp) {cp, kFills##cp, sizeof kFills##cp / sizeof kFills##cp[0]}
const FillTable kFillTables[] = {TBX_FILLS(874), TBX_FILLS(1253), TBX_FILLS(1255), TBX_FILLS(1257),
                                 TBX_FILLS(932), TBX_FILLS(936), TBX_FILLS(949), TBX_FILLS(950)};
#undef TBX_FILLS

// User-defined character areas of the double-byte code pages, which Windows maps to the
// private-use area in order: the codes first..last (in the order of the code page's
// valid trail bytes) become the characters from unicode on.
struct UserArea {
  UINT codePage;
  uint16_t first, last;
  char16_t unicode;
};
const UserArea kUserAreas[] = {
    {936, 0xA140, 0xA1A0, 0xE4C6}, {936, 0xA240, 0xA2A0, 0xE526}, {936, 0xA2AB, 0xA2B0, 0xE766},
    {936, 0xA2E3, 0xA2E4, 0xE76C}, {936, 0xA2EF, 0xA2F0, 0xE76E}, {936, 0xA2FD, 0xA2FE, 0xE770},
    {936, 0xA340, 0xA3A0, 0xE586}, {936, 0xA440, 0xA4A0, 0xE5E6}, {936, 0xA4F4, 0xA4FE, 0xE772},
    {936, 0xA540, 0xA5A0, 0xE646}, {936, 0xA5F7, 0xA5FE, 0xE77D}, {936, 0xA640, 0xA6A0, 0xE6A6},
    {936, 0xA6B9, 0xA6C0, 0xE785}, {936, 0xA6D9, 0xA6DF, 0xE78D}, {936, 0xA6EC, 0xA6ED, 0xE794},
    {936, 0xA6F3, 0xA6F3, 0xE796}, {936, 0xA6F6, 0xA6FE, 0xE797}, {936, 0xA740, 0xA7A0, 0xE706},
    {936, 0xA7C2, 0xA7D0, 0xE7A0}, {936, 0xA7F2, 0xA7FE, 0xE7AF}, {936, 0xA896, 0xA8A0, 0xE7BC},
    {936, 0xA8BC, 0xA8BC, 0xE7C7}, {936, 0xA8BF, 0xA8BF, 0xE7C8}, {936, 0xA8C1, 0xA8C4, 0xE7C9},
    {936, 0xA8EA, 0xA8FE, 0xE7CD}, {936, 0xA958, 0xA958, 0xE7E2}, {936, 0xA95B, 0xA95B, 0xE7E3},
    {936, 0xA95D, 0xA95F, 0xE7E4}, {936, 0xA989, 0xA995, 0xE7E7}, {936, 0xA997, 0xA9A3, 0xE7F4},
    {936, 0xA9F0, 0xA9FE, 0xE801}, {936, 0xAAA1, 0xAAFE, 0xE000}, {936, 0xABA1, 0xABFE, 0xE05E},
    {936, 0xACA1, 0xACFE, 0xE0BC}, {936, 0xADA1, 0xADFE, 0xE11A}, {936, 0xAEA1, 0xAEFE, 0xE178},
    {936, 0xAFA1, 0xAFFE, 0xE1D6}, {936, 0xD7FA, 0xD7FE, 0xE810}, {936, 0xF8A1, 0xF8FE, 0xE234},
    {936, 0xF9A1, 0xF9FE, 0xE292}, {936, 0xFAA1, 0xFAFE, 0xE2F0}, {936, 0xFBA1, 0xFBFE, 0xE34E},
    {936, 0xFCA1, 0xFCFE, 0xE3AC}, {936, 0xFDA1, 0xFDFE, 0xE40A}, {936, 0xFE50, 0xFEA0, 0xE815},
    {936, 0xFEA1, 0xFEFE, 0xE468}, {949, 0xC9A1, 0xC9FE, 0xE000}, {949, 0xFEA1, 0xFEFE, 0xE05E},
    {950, 0x8140, 0x8DFE, 0xEEB8}, {950, 0x8E40, 0xA0FE, 0xE311}, {950, 0xFA40, 0xFEFE, 0xE000},
};

// Valid trail bytes, for walking the user-defined areas.
bool IsTrail(UINT codePage, int trail) {
  switch (codePage) {
    case 936: return (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFE);
    case 949: return (trail >= 0x41 && trail <= 0x5A) || (trail >= 0x61 && trail <= 0x7A) || (trail >= 0x81 && trail <= 0xFE);
    case 950: return (trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE);
    default: return trail >= 0x40 && trail <= 0xFE;
  }
}

// Characters with two codes where Windows encodes to another code than iconv does.
struct Preferred {
  UINT codePage;
  char16_t unicode;
  uint16_t code;
};
const Preferred kPreferred[] = {
    {950, 0x2550, 0xF9F9}, {950, 0x255E, 0xF9E9}, {950, 0x2561, 0xF9EB}, {950, 0x256A, 0xF9EA},
};

constexpr char16_t kNone = 0xFFFF;  // no mapping (U+FFFF is a non-character)

struct Tables {
  UINT codePage = 0;
  bool doubleByte = false;
  BYTE leadRanges[MAX_LEADBYTES] = {};
  bool lead[256] = {};
  char16_t invalidUnicode = u'?';
  char16_t single[256];
  std::vector<char16_t> pairs;     // [lead << 8 | trail], double-byte code pages only
  std::vector<uint16_t> encoding;  // [character] -> byte or lead << 8 | trail; 0 = none (except U+0000)
};

// Converts in with cd into out; true when all of in became exactly the output.
bool ConvertOnce(iconv_t cd, const char* in, size_t inBytes, char* out, size_t outBytes, size_t* produced) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* inAt = const_cast<char*>(in);
  char* outAt = out;
  size_t inLeft = inBytes, outLeft = outBytes;
  if (iconv(cd, &inAt, &inLeft, &outAt, &outLeft) == size_t(-1) || inLeft != 0) return false;
  if (iconv(cd, nullptr, nullptr, &outAt, &outLeft) == size_t(-1)) return false;
  *produced = outBytes - outLeft;
  return true;
}

char16_t DecodeOne(iconv_t cd, const char* bytes, size_t count) {
  char out[8];
  size_t produced;
  if (!ConvertOnce(cd, bytes, count, out, sizeof out, &produced) || produced != 2) return kNone;
  char16_t c = char16_t(BYTE(out[0]) | (BYTE(out[1]) << 8));
  return c == kNone ? kNone : c;
}

std::unique_ptr<Tables> BuildTables(UINT codePage) {
  char name[16];
  snprintf(name, sizeof name, "CP%u", codePage);
  iconv_t decode = iconv_open("UTF-16LE", name);
  if (decode == iconv_t(-1)) return nullptr;
  iconv_t encode = iconv_open(name, "UTF-16LE");
  if (encode == iconv_t(-1)) {
    iconv_close(decode);
    return nullptr;
  }
  auto t = std::make_unique<Tables>();
  t->codePage = codePage;
  for (const LeadRanges& lr : kLeadRanges) {
    if (lr.codePage != codePage) continue;
    memcpy(t->leadRanges, lr.ranges, sizeof t->leadRanges);
    t->doubleByte = true;
    for (int i = 0; i + 1 < MAX_LEADBYTES && lr.ranges[i]; i += 2)
      for (int b = lr.ranges[i]; b <= lr.ranges[i + 1]; ++b) t->lead[b] = true;
  }
  if (codePage == 932) t->invalidUnicode = 0x30FB;

  for (int b = 0; b < 256; ++b) {
    char byte = char(b);
    t->single[b] = t->lead[b] ? kNone : DecodeOne(decode, &byte, 1);
    if (t->single[b] == kNone && !t->lead[b] && b >= 0x80 && b <= 0x9F && !t->doubleByte) t->single[b] = char16_t(b);
  }
  for (const FillTable& table : kFillTables) {
    if (table.codePage != codePage) continue;
    for (size_t i = 0; i < table.count; ++i)
      if (t->single[table.fills[i].byte] == kNone) t->single[table.fills[i].byte] = table.fills[i].unicode;
  }
  if (t->doubleByte) {
    t->pairs.assign(65536, kNone);
    for (int lead = 0x80; lead < 256; ++lead) {
      if (!t->lead[lead]) continue;
      for (int trail = 1; trail < 256; ++trail) {
        char pair[2] = {char(lead), char(trail)};
        t->pairs[lead << 8 | trail] = DecodeOne(decode, pair, 2);
      }
    }
    for (const UserArea& area : kUserAreas) {
      if (area.codePage != codePage) continue;
      char16_t next = area.unicode;
      for (uint32_t code = area.first; code <= area.last; ++code) {
        if (!IsTrail(codePage, int(code & 0xFF))) continue;
        if (t->pairs[code] == kNone) t->pairs[code] = next;
        ++next;
      }
    }
  }

  // Reverse direction: iconv's choice among the codes of a character (where a code page
  // has several), completed from the decoding tables.
  t->encoding.assign(65536, 0);
  for (uint32_t c = 1; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char in[2] = {char(c & 0xFF), char(c >> 8)};
    char out[8];
    size_t produced;
    if (!ConvertOnce(encode, in, 2, out, sizeof out, &produced)) continue;
    // Only codes that decode back to the character: iconv's own fallbacks (such as
    // U+2014 to 0x815C in 932) are replacements, which Windows does not make either.
    if (produced == 1 && !t->lead[BYTE(out[0])] && t->single[BYTE(out[0])] == c) {
      t->encoding[c] = BYTE(out[0]);
    } else if (produced == 2 && t->doubleByte && t->lead[BYTE(out[0])]) {
      uint16_t code = uint16_t(BYTE(out[0]) << 8 | BYTE(out[1]));
      if (t->pairs[code] == c) t->encoding[c] = code;
    }
  }
  for (int b = 1; b < 256; ++b)
    if (t->single[b] != kNone && !t->encoding[t->single[b]]) t->encoding[t->single[b]] = uint16_t(b);
  if (t->doubleByte) {
    for (uint32_t code = 0x8000; code < 0x10000; ++code) {
      char16_t c = t->pairs[code];
      if (c != kNone && !t->encoding[c]) t->encoding[c] = uint16_t(code);
    }
  }
  for (const Preferred& p : kPreferred)
    if (p.codePage == codePage) t->encoding[p.unicode] = p.code;
  iconv_close(decode);
  iconv_close(encode);
  return t;
}

// The tables of a code page, or null when iconv does not know it. Built once; kept for
// the life of the process.
const Tables* TablesOf(UINT codePage) {
  static std::mutex* mutex = new std::mutex;
  static auto* cache = new std::map<UINT, std::unique_ptr<Tables>>;
  std::lock_guard<std::mutex> hold(*mutex);
  auto it = cache->find(codePage);
  if (it == cache->end()) it = cache->emplace(codePage, BuildTables(codePage)).first;
  return it->second.get();
}

bool IsKnown(UINT codePage) { return codePage == CP_UTF8 || TablesOf(codePage) != nullptr; }

// ---- UTF-8 ------------------------------------------------------------------------

// Decodes UTF-8; invalid sequences become U+FFFD (false when strict).
bool DecodeUtf8(const BYTE* s, size_t n, bool strict, std::u16string* out) {
  size_t i = 0;
  while (i < n) {
    BYTE b = s[i];
    if (b < 0x80) {
      out->push_back(char16_t(b));
      ++i;
      continue;
    }
    int extra = (b >= 0xC2 && b <= 0xDF) ? 1 : (b >= 0xE0 && b <= 0xEF) ? 2 : (b >= 0xF0 && b <= 0xF4) ? 3 : -1;
    uint32_t c = extra == 1 ? b & 0x1F : extra == 2 ? b & 0x0F : b & 0x07;
    int got = 0;
    if (extra > 0) {
      for (; got < extra && i + 1 + got < n; ++got) {
        BYTE next = s[i + 1 + got];
        // The second byte's range excludes overlong forms, surrogates and values above U+10FFFF.
        BYTE low = 0x80, high = 0xBF;
        if (got == 0 && b == 0xE0) low = 0xA0;
        if (got == 0 && b == 0xED) high = 0x9F;
        if (got == 0 && b == 0xF0) low = 0x90;
        if (got == 0 && b == 0xF4) high = 0x8F;
        if (next < low || next > high) break;
        c = (c << 6) | (next & 0x3F);
      }
    }
    if (extra < 0 || got < extra) {
      if (strict) return false;
      out->push_back(0xFFFD);
      i += size_t(1 + (extra < 0 ? 0 : got));
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out->push_back(char16_t(0xD800 | (c >> 10)));
      out->push_back(char16_t(0xDC00 | (c & 0x3FF)));
    } else {
      out->push_back(char16_t(c));
    }
    i += size_t(1 + extra);
  }
  return true;
}

// Encodes UTF-16 as UTF-8; a lone surrogate becomes U+FFFD (false when strict).
bool EncodeUtf8(const char16_t* w, size_t n, bool strict, std::string* out) {
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = w[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (strict) return false;
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out->push_back(char(c));
    } else if (c < 0x800) {
      out->push_back(char(0xC0 | (c >> 6)));
      out->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out->push_back(char(0xE0 | (c >> 12)));
      out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(char(0x80 | (c & 0x3F)));
    } else {
      out->push_back(char(0xF0 | (c >> 18)));
      out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return true;
}

// ---- Code-page text -------------------------------------------------------------------

bool DecodeAnsi(const Tables& t, const BYTE* s, size_t n, bool strict, std::u16string* out) {
  for (size_t i = 0; i < n; ++i) {
    BYTE b = s[i];
    if (!t.lead[b]) {
      if (t.single[b] == kNone) {
        if (strict) return false;
        out->push_back(t.invalidUnicode);
      } else {
        out->push_back(t.single[b]);
      }
      continue;
    }
    // A lead byte: with a valid trail one character; a lead byte at the end or before a
    // zero byte stands alone; any other invalid pair is consumed whole.
    if (i + 1 < n && t.pairs[b << 8 | s[i + 1]] != kNone) {
      out->push_back(t.pairs[b << 8 | s[i + 1]]);
      ++i;
      continue;
    }
    if (strict) return false;
    out->push_back(t.invalidUnicode);
    if (i + 1 < n && s[i + 1] != 0) ++i;
  }
  return true;
}

// Encodes UTF-16 in the code page; unmappable characters become defaultChar.
void EncodeAnsi(const Tables& t, const char16_t* w, size_t n, const std::string& defaultChar, bool* usedDefault,
                std::string* out) {
  for (size_t i = 0; i < n; ++i) {
    char16_t c = w[i];
    uint16_t code = (c >= 0xD800 && c <= 0xDFFF) ? 0 : t.encoding[c];
    if (c == 0) {
      out->push_back('\0');
    } else if (!code) {
      *out += defaultChar;
      *usedDefault = true;
    } else if (code > 0xFF) {
      out->push_back(char(code >> 8));
      out->push_back(char(code & 0xFF));
    } else {
      out->push_back(char(code));
    }
  }
}

}  // namespace

namespace shim {

std::u16string AnsiToUtf16(UINT codePage, const char* text, size_t bytes) {
  std::u16string out;
  codePage = ResolveCodePage(codePage);
  const BYTE* s = reinterpret_cast<const BYTE*>(text);
  if (codePage == CP_UTF8) {
    DecodeUtf8(s, bytes, false, &out);
  } else if (const Tables* t = TablesOf(codePage)) {
    DecodeAnsi(*t, s, bytes, false, &out);
  } else {
    for (size_t i = 0; i < bytes; ++i) out.push_back(char16_t(s[i]));
  }
  return out;
}

}  // namespace shim

extern "C" BOOL WINAPI GetCPInfo(UINT codePage, LPCPINFO info) {
  codePage = shim::ResolveCodePage(codePage);
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  memset(info, 0, sizeof *info);
  info->DefaultChar[0] = '?';
  if (codePage == CP_UTF8) {
    info->MaxCharSize = 4;
    return TRUE;
  }
  const Tables* t = TablesOf(codePage);
  if (!t) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->MaxCharSize = t->doubleByte ? 2 : 1;
  memcpy(info->LeadByte, t->leadRanges, sizeof info->LeadByte);
  return TRUE;
}

extern "C" BOOL WINAPI IsDBCSLeadByteEx(UINT codePage, BYTE c) {
  codePage = shim::ResolveCodePage(codePage);
  if (codePage == CP_UTF8) return FALSE;
  const Tables* t = TablesOf(codePage);
  if (!t) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return t->lead[c] ? TRUE : FALSE;
}

extern "C" BOOL WINAPI IsDBCSLeadByte(BYTE c) { return IsDBCSLeadByteEx(CP_ACP, c); }

extern "C" int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int bytes, LPWSTR wide,
                                          int units) {
  codePage = shim::ResolveCodePage(codePage);
  if (!text || bytes == 0 || units < 0 || (!wide && units > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DWORD allowed = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS
                                            : MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
  if ((flags & ~allowed) || ((flags & MB_PRECOMPOSED) && (flags & MB_COMPOSITE))) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  if (!IsKnown(codePage)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = bytes < 0 ? strlen(text) + 1 : size_t(bytes);
  const BYTE* s = reinterpret_cast<const BYTE*>(text);
  bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  std::u16string out;
  bool ok = codePage == CP_UTF8 ? DecodeUtf8(s, n, strict, &out) : DecodeAnsi(*TablesOf(codePage), s, n, strict, &out);
  if (!ok) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (units == 0) return int(out.size());
  if (out.size() > size_t(units)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(wide, out.data(), out.size() * sizeof(WCHAR));
  return int(out.size());
}

extern "C" int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int units, LPSTR text, int bytes,
                                          LPCSTR defaultChar, LPBOOL usedDefault) {
  codePage = shim::ResolveCodePage(codePage);
  if (!wide || units == 0 || bytes < 0 || (!text && bytes > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DWORD allowed = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS
                                            : WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR |
                                                  WC_NO_BEST_FIT_CHARS;
  if (flags & ~allowed) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  if (codePage == CP_UTF8 && (defaultChar || usedDefault)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!IsKnown(codePage)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = 0;
  if (units < 0) {
    while (wide[n]) ++n;
    ++n;
  } else {
    n = size_t(units);
  }
  std::string out;
  bool used = false;
  if (codePage == CP_UTF8) {
    if (!EncodeUtf8(wide, n, (flags & WC_ERR_INVALID_CHARS) != 0, &out)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else {
    const Tables& t = *TablesOf(codePage);
    std::string fallback = "?";
    if (defaultChar && *defaultChar) {
      size_t length = (t.lead[BYTE(defaultChar[0])] && defaultChar[1]) ? 2 : 1;
      fallback.assign(defaultChar, length);
    }
    EncodeAnsi(t, wide, n, fallback, &used, &out);
  }
  if (usedDefault) *usedDefault = used ? TRUE : FALSE;
  if (bytes == 0) return int(out.size());
  if (out.size() > size_t(bytes)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(text, out.data(), out.size());
  return int(out.size());
}
