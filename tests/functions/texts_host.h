// Helpers for the text tests: the module's string tables read directly through the
// platform's resource calls, the texts the host sees through ITbXFunction, and the
// settings key that language code -1 reads.
#pragma once
#include <string>
#include <vector>

#include "tests/module/module_host.h"

namespace tbxtest {

typedef std::basic_string<WCHAR> Wide;

const char kSettingsKey[] = "Software\\Brumant\\Appearance\\unspecified";

// Text ids in the order: group, the five syntax lines, the parameter help texts.
const LONG kTextIds[] = {99, 100, 101, 102, 103, 104, 110, 120, 121, 122, 130, 131, 141, 151};
const char* const kFunctionNames[] = {"BMPRotate", "BMPMapToGray", "BMPMask", "BMPEmboss", "BMPSmoothe"};

// Text id and parameter index of each function's help texts (enumerator position, index, id).
struct HelpText {
  LONG position;
  LONG index;
  LONG id;
};
const HelpText kHelpTexts[] = {
    {1, 0, 110}, {2, 0, 120}, {2, 1, 121}, {2, 2, 122}, {0, 0, 130}, {0, 1, 131}, {3, 1, 141}, {4, 1, 151},
};

// The entry of a string table block as stored; found is false when the platform gives no
// block for the language.
inline Wide RawText(HMODULE module, WORD language, LONG id, bool* found = nullptr) {
  HRSRC resource = FindResourceExA(module, RT_STRING, MAKEINTRESOURCEA(id / 16 + 1), language);
  if (found) *found = resource != nullptr;
  if (!resource) return Wide();
  const BYTE* p = static_cast<const BYTE*>(LockResource(LoadResource(module, resource)));
  const BYTE* end = p + SizeofResource(module, resource);
  for (LONG i = 0; i < 16 && p + 2 <= end; ++i) {
    size_t units = p[0] | (p[1] << 8);
    if (p + 2 + 2 * units > end) return Wide();
    if (i == id % 16) return Wide(reinterpret_cast<const WCHAR*>(p + 2), units);
    p += 2 + 2 * units;
  }
  return Wide();
}

// A text after the trip through the process's ANSI code page and back, as every text of
// the module takes it.
inline Wide ThroughCodePage(const Wide& text) {
  if (text.empty()) return text;
  int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string ansi(size_t(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), &ansi[0], bytes, nullptr, nullptr);
  int units = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, ansi.data(), bytes, nullptr, 0);
  Wide back(size_t(units), WCHAR(0));
  MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, ansi.data(), bytes, &back[0], units);
  return back;
}

inline Wide WideOf(const std::string& utf8) {
  std::vector<WCHAR> units = Utf16(utf8);
  return Wide(units.data(), units.size() - 1);
}

inline std::string Utf8Of(const Wide& text) { return Utf8(text.data(), text.size()); }

// What GetSyntax reports for a stored syntax line: "|" as tabs, the name and "=" removed,
// a dot after "BMP".
inline Wide SyntaxOf(const Wide& line) {
  Wide text = line;
  for (WCHAR& c : text)
    if (c == '|') c = '\t';
  size_t equals = text.find(WCHAR('='));
  text = equals == Wide::npos ? Wide() : text.substr(equals + 1);
  return text.size() < 3 ? text + WideOf(".") : text.substr(0, 3) + WideOf(".") + text.substr(3);
}

inline Wide Bstr(const Slot& slot) { return slot.IsNull() ? Wide() : Wide(slot.get(), SysStringLen(slot.get())); }

// The 14 texts as the host sees them in a language, in the order of kTextIds: the group
// description, the five syntax lines as GetSyntax reports them, the help texts (empty
// where GetParameterInfo has none).
class TextsTest : public ModuleTest {
 protected:
  std::vector<Wide> HostTexts(LONG code) {
    std::vector<Wide> texts;
    Ref<ITbXFunction> functions[5];
    for (LONG p = 0; p < 5; ++p) functions[p] = Function(p, code);
    Slot group;
    EXPECT_EQ(functions[0]->GetGroupDescription(nullptr, &group), S_OK);
    texts.push_back(Bstr(group));
    for (LONG p = 0; p < 5; ++p) {
      Slot syntax;
      EXPECT_EQ(functions[p]->GetSyntax(&syntax), S_OK);
      EXPECT_FALSE(syntax.IsNull());
      texts.push_back(Bstr(syntax));
    }
    for (const HelpText& h : kHelpTexts) {
      Slot help, values;
      HRESULT hr = functions[h.position]->GetParameterInfo(h.index, &help, &values);
      EXPECT_TRUE(hr == S_OK || hr == E_NOTIMPL);
      texts.push_back(Bstr(help));
    }
    return texts;
  }

  // The same texts taken from the string tables in a language as the platform finds them.
  std::vector<Wide> StoredTexts(WORD language) {
    std::vector<Wide> texts;
    for (LONG id : kTextIds) {
      Wide text = ThroughCodePage(RawText(module, language, id));
      texts.push_back(id >= 100 && id <= 104 && !text.empty() ? SyntaxOf(text) : text);
    }
    return texts;
  }
};

// The settings key: create with a value, or remove with all its values.
inline bool SetLanguageSetting(DWORD type, const void* data, DWORD size) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  bool ok = RegSetValueExA(key, "Language", 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

inline void RemoveLanguageSetting() { RegDeleteKeyA(HKEY_CURRENT_USER, kSettingsKey); }

}  // namespace tbxtest
