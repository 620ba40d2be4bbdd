// The registry over a registry-export text file (see advapi.h). The whole file is parsed
// on every call and written back after every change, so that several processes and
// hand edits see each other; a key handle only remembers the key's full path.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "win32shim/advapi.h"

namespace {

// The bytes are held as the Reg functions exchange them: text read from a quoted value includes
// its terminating zero, and a DWORD is its four bytes in memory order. ParseValue and FormatValue
// translate between this form and the file's.
struct Value {
  std::string name;  // "" is the key's default value ("@" in the file)
  DWORD type;
  std::vector<BYTE> data;
};

// Keys form a flat list; the hierarchy exists only in the paths. A parent may therefore have no
// entry of its own, which is why callers test Exists as well as FindKey.
struct Key {
  std::string path;  // "HKEY_CURRENT_USER\Software\..." with single separators
  std::vector<Value> values;
};

// Keys keep the order of their sections in the file. Adding or erasing a key can move the others,
// so a pointer from FindKey must be fetched again afterwards.
struct Hive {
  std::vector<Key> keys;
};

// The address of this object is the HKEY given to the caller. NewHandle allocates it and
// RegCloseKey deletes it.
struct OpenKey {
  std::string path;
};

// Not recursive: the exported functions take it once on entry, and the helpers they call must not
// take it again.
std::mutex lock;              // guards the handle set and serialises file access in this process
std::set<OpenKey*> openKeys;  // live handles returned by Open/Create

// --- names and paths ----------------------------------------------------------------

char Fold(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Folds only a to z, so bytes of multi-byte UTF-8 characters must match exactly.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// True when path lies below parent (not equal to it).
bool IsBelow(const std::string& path, const std::string& parent) {
  // The length test comes first, so the index is in range and at least one character follows the
  // separator. With parent "HKEY_USERS\A" (12 characters), "HKEY_USERS\ABC" fails because its
  // character 12 is 'B', while "HKEY_USERS\A\B" passes.
  return path.size() > parent.size() + 1 && path[parent.size()] == '\\' &&
         SameName(path.substr(0, parent.size()), parent);
}

struct Root {
  ULONG_PTR handle;
  const char* name;
  const char* shortName;
};
// The full names are the spelling used in stored paths; the short ones are accepted only while
// reading the file. PathOf compares a handle with these numbers before it looks among the open
// keys.
const Root kRoots[] = {
    {0x80000000u, "HKEY_CLASSES_ROOT", "HKCR"},   {0x80000001u, "HKEY_CURRENT_USER", "HKCU"},
    {0x80000002u, "HKEY_LOCAL_MACHINE", "HKLM"},  {0x80000003u, "HKEY_USERS", "HKU"},
    {0x80000005u, "HKEY_CURRENT_CONFIG", "HKCC"},
};

// Joins non-empty components with single backslashes.
std::string Normalize(const std::string& path) {
  std::string out;
  size_t i = 0;
  // The loop also runs with i equal to the size, where a trailing separator leaves an empty piece
  // to drop. For "\A\\B\" the pieces starting at 0, 3 and 6 are empty and those at 1 and 4 are
  // kept, giving "A\B".
  while (i <= path.size()) {
    size_t end = path.find('\\', i);
    if (end == std::string::npos) end = path.size();
    if (end > i) {
      if (!out.empty()) out += '\\';
      out.append(path, i, end - i);
    }
    i = end + 1;
  }
  return out;
}

// Replaces an abbreviated root name by the full one; false for an unknown root.
bool CanonicalRoot(std::string* path) {
  // Expects a normalized path, since the root is whatever precedes the first backslash.
  // "hkcu\Software" becomes "HKEY_CURRENT_USER\Software": a full name in other letter case is
  // rewritten too.
  size_t end = path->find('\\');
  std::string first = path->substr(0, end);
  for (const Root& r : kRoots) {
    if (SameName(first, r.name) || SameName(first, r.shortName)) {
      *path = std::string(r.name) + (end == std::string::npos ? std::string() : path->substr(end));
      return true;
    }
  }
  return false;
}

// Full path of a handle; false for an unknown handle. Call with the lock held.
bool PathOf(HKEY key, std::string* path) {
  for (const Root& r : kRoots) {
    if (reinterpret_cast<ULONG_PTR>(key) == r.handle) {
      *path = r.name;
      return true;
    }
  }
  // The handle is only compared as a pointer until the set confirms it, so a closed or foreign
  // value is refused without being dereferenced.
  OpenKey* open = reinterpret_cast<OpenKey*>(key);
  if (openKeys.count(open) == 0) return false;
  *path = open->path;
  return true;
}

// Relies on normalized paths, in which only a root has no separator.
bool IsRootPath(const std::string& path) { return path.find('\\') == std::string::npos; }

// --- the file -------------------------------------------------------------------------

std::string FilePath() {
  // An empty variable counts as unset at each step. The lookup is repeated on every load and save,
  // so a changed environment takes effect with the next call.
  const char* explicitPath = getenv("WIN32SHIM_REGISTRY");
  if (explicitPath && *explicitPath) return explicitPath;
  const char* config = getenv("XDG_CONFIG_HOME");
  if (config && *config) return std::string(config) + "/win32shim/registry.reg";
  const char* home = getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config/win32shim/registry.reg";
}

// The ranges choose one to four bytes. For example 0x20AC takes the three-byte branch: 0xE0|2,
// 0x80|2, 0x80|0x2C, giving E2 82 AC.
void AppendUtf8(std::string* out, unsigned code) {
  if (code < 0x80) {
    *out += char(code);
  } else if (code < 0x800) {
    *out += char(0xC0 | (code >> 6));
    *out += char(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out += char(0xE0 | (code >> 12));
    *out += char(0x80 | ((code >> 6) & 0x3F));
    *out += char(0x80 | (code & 0x3F));
  } else {
    *out += char(0xF0 | (code >> 18));
    *out += char(0x80 | ((code >> 12) & 0x3F));
    *out += char(0x80 | ((code >> 6) & 0x3F));
    *out += char(0x80 | (code & 0x3F));
  }
}

// The file as UTF-8: exports made by the platform's editor are UTF-16LE with a byte-order mark.
std::string ReadFileText(const std::string& path) {
  std::string raw;
  FILE* f = fopen(path.c_str(), "rb");
  // A file that cannot be opened reads as empty text and so as an empty hive; the first successful
  // change then creates it.
  if (!f) return raw;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) raw.append(buffer, n);
  fclose(f);
  if (raw.size() >= 2 && BYTE(raw[0]) == 0xFF && BYTE(raw[1]) == 0xFE) {
    std::string text;
    for (size_t i = 2; i + 1 < raw.size(); i += 2) {
      unsigned unit = BYTE(raw[i]) | (unsigned(BYTE(raw[i + 1])) << 8);
      if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < raw.size()) {
        unsigned low = BYTE(raw[i + 2]) | (unsigned(BYTE(raw[i + 3])) << 8);
        if (low >= 0xDC00 && low < 0xE000) {
          // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
          // extra step of 2 skips the low half, which the loop would otherwise convert again.
          AppendUtf8(&text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
          i += 2;
          continue;
        }
      }
      AppendUtf8(&text, unit);
    }
    return text;
  }
  // Left in place, the mark would hide a '[' at the start of the first line from Load.
  if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
  return raw;
}

// Logical lines: a line ending in a backslash continues on the next (hex lists).
std::vector<std::string> LogicalLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find('\n', i);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(i, end - i);
    // The carriage return must go before the test for a trailing backslash, or continuations in
    // CRLF files would be missed.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    i = end + 1;
    // Leading blanks are dropped from continuation lines as well, so "hex:01,\" followed by "  02"
    // joins to "hex:01,02".
    size_t first = line.find_first_not_of(" \t");
    line = first == std::string::npos ? std::string() : line.substr(first);
    if (!current.empty()) {
      current += line;
    } else {
      current = line;
    }
    // A line that begins a section is never continued, so a stray backslash there cannot swallow
    // the first value.
    if (!current.empty() && current.back() == '\\' && current[0] != '[') {
      current.pop_back();
      continue;
    }
    lines.push_back(current);
    current.clear();
  }
  // Keeps what was collected when the text ends in the middle of a continuation.
  if (!current.empty()) lines.push_back(current);
  return lines;
}

// Reads a quoted text starting at line[*pos] == '"'; handles \\ and \".
bool ReadQuoted(const std::string& line, size_t* pos, std::string* out) {
  // On success *pos is left just after the closing quote, where ParseValue goes on to look for
  // '='. Without a closing quote it returns false and *pos is unchanged. Quote is the inverse.
  size_t i = *pos + 1;
  out->clear();
  while (i < line.size()) {
    char c = line[i];
    if (c == '\\' && i + 1 < line.size()) {
      *out += line[i + 1];
      i += 2;
    } else if (c == '"') {
      *pos = i + 1;
      return true;
    } else {
      *out += c;
      ++i;
    }
  }
  return false;
}

// An empty list is valid and gives no bytes, so zero-length values survive a save and a load.
bool HexBytes(const std::string& list, std::vector<BYTE>* out) {
  out->clear();
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && (list[i] == ' ' || list[i] == '\t' || list[i] == ',')) ++i;
    if (i >= list.size()) break;
    char* end = nullptr;
    unsigned long byte = strtoul(list.c_str() + i, &end, 16);
    size_t used = size_t(end - (list.c_str() + i));
    // Each item must be one or two characters long. "123" and "0x1" fail on length; "-1" has two
    // characters but strtoul wraps it to a huge number, which the range test catches.
    if (used == 0 || used > 2 || byte > 0xFF) return false;
    out->push_back(BYTE(byte));
    i += used;
  }
  return true;
}

// One value line "name"=data or @=data; false for lines that are not values.
bool ParseValue(const std::string& line, Value* value, bool* deleted) {
  size_t pos = 0;
  *deleted = false;
  // The line must not be empty; Load skips empty lines before calling.
  if (line[0] == '@') {
    value->name.clear();
    pos = 1;
  } else if (line[0] == '"') {
    if (!ReadQuoted(line, &pos, &value->name)) return false;
  } else {
    return false;
  }
  while (pos < line.size() && line[pos] == ' ') ++pos;
  if (pos >= line.size() || line[pos] != '=') return false;
  ++pos;
  while (pos < line.size() && line[pos] == ' ') ++pos;
  std::string rest = line.substr(pos);
  // A lone minus sign deletes the value: Load removes any earlier one of that name and adds
  // nothing.
  if (rest == "-") {
    *deleted = true;
    return true;
  }
  if (!rest.empty() && rest[0] == '"') {
    size_t p = 0;
    std::string text;
    if (!ReadQuoted(rest, &p, &text)) return false;
    value->type = REG_SZ;
    value->data.assign(text.begin(), text.end());
    // The file's text has no terminator, but callers of RegQueryValueExA receive one and it counts
    // in the size.
    value->data.push_back(0);
    return true;
  }
  if (rest.compare(0, 6, "dword:") == 0) {
    char* end = nullptr;
    unsigned long number = strtoul(rest.c_str() + 6, &end, 16);
    if (end == rest.c_str() + 6) return false;
    DWORD v = DWORD(number);
    value->type = REG_DWORD;
    // Copied in memory order, matching the memcpy in FormatValue, so the number survives the round
    // trip.
    value->data.assign(reinterpret_cast<BYTE*>(&v), reinterpret_cast<BYTE*>(&v) + 4);
    return true;
  }
  if (rest.compare(0, 4, "hex:") == 0) {
    value->type = REG_BINARY;
    return HexBytes(rest.substr(4), &value->data);
  }
  if (rest.compare(0, 4, "hex(") == 0) {
    size_t close = rest.find("):");
    if (close == std::string::npos) return false;
    // The type number is hexadecimal, as FormatValue writes it. In "hex(2):41,00" the parenthesis
    // is at 5, so the type is "2" (REG_EXPAND_SZ) and the bytes start at 7.
    value->type = DWORD(strtoul(rest.substr(4, close - 4).c_str(), nullptr, 16));
    return HexBytes(rest.substr(close + 2), &value->data);
  }
  return false;
}

// The result points into hive->keys and is null for a key that exists only as a parent of others.
Key* FindKey(Hive* hive, const std::string& path) {
  for (Key& k : hive->keys)
    if (SameName(k.path, path)) return &k;
  return nullptr;
}

// Replays the file from top to bottom: repeated sections merge, later values replace earlier ones,
// and deletions act on what came before them. Comments and lines that do not parse are not kept in
// the hive, so the next Save drops them from the file.
Hive Load() {
  Hive hive;
  Key* current = nullptr;
  for (const std::string& line : LogicalLines(ReadFileText(FilePath()))) {
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // Cleared first, so that values under a section that is malformed, deleted or has an unknown
      // root are ignored instead of landing in the previous key. It also leaves no pointer into
      // the vector while the erase below moves keys.
      current = nullptr;
      size_t close = line.rfind(']');
      if (close == std::string::npos) continue;
      std::string path = line.substr(1, close - 1);
      bool remove = !path.empty() && path[0] == '-';
      if (remove) path.erase(0, 1);
      path = Normalize(path);
      if (!CanonicalRoot(&path)) continue;
      if (remove) {
        hive.keys.erase(std::remove_if(hive.keys.begin(), hive.keys.end(),
                                       [&](const Key& k) { return SameName(k.path, path) || IsBelow(k.path, path); }),
                        hive.keys.end());
        continue;
      }
      current = FindKey(&hive, path);
      if (!current) {
        hive.keys.push_back(Key{path, {}});
        current = &hive.keys.back();
      }
      continue;
    }
    // This also skips the header line, which comes before any section.
    if (!current) continue;
    Value value;
    bool deleted;
    if (!ParseValue(line, &value, &deleted)) continue;
    auto same = [&](const Value& v) { return SameName(v.name, value.name); };
    // Removing before adding keeps at most one value per name, whatever its letter case.
    current->values.erase(std::remove_if(current->values.begin(), current->values.end(), same),
                          current->values.end());
    if (!deleted) current->values.push_back(value);
  }
  return hive;
}

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The buffer fits exactly: comma, two digits and the terminating zero.
std::string HexList(const std::vector<BYTE>& data) {
  std::string out;
  char byte[4];
  for (size_t i = 0; i < data.size(); ++i) {
    snprintf(byte, sizeof byte, "%s%02x", i ? "," : "", data[i]);
    out += byte;
  }
  return out;
}

std::string FormatValue(const Value& v) {
  std::string line = v.name.empty() ? "@=" : Quote(v.name) + "=";
  // Quoted form is used only for text whose single zero is its last byte and which has no line
  // feed, because the file is read line by line and the quotes carry no terminator. Other REG_SZ
  // data falls through to the hex form: "a", zero, "b", zero becomes hex(1):61,00,62,00. The
  // emptiness test must stay ahead of back() and end() - 1.
  bool plainText = v.type == REG_SZ && !v.data.empty() && v.data.back() == 0 &&
                   std::find(v.data.begin(), v.data.end() - 1, BYTE(0)) == v.data.end() - 1 &&
                   std::find(v.data.begin(), v.data.end(), BYTE('\n')) == v.data.end();
  if (plainText) return line + Quote(std::string(v.data.begin(), v.data.end() - 1));
  // A REG_DWORD of any other size goes to the general hex form below, which preserves its length.
  if (v.type == REG_DWORD && v.data.size() == 4) {
    DWORD number;
    memcpy(&number, v.data.data(), 4);
    char text[16];
    snprintf(text, sizeof text, "dword:%08x", number);
    return line + text;
  }
  if (v.type == REG_BINARY) return line + "hex:" + HexList(v.data);
  char prefix[24];
  snprintf(prefix, sizeof prefix, "hex(%x):", v.type);
  return line + prefix + HexList(v.data);
}

// Starts at 1 to skip the leading slash of an absolute path. Results of mkdir are ignored because
// the folders usually exist; a real failure shows when Save opens its file.
void MakeParentFolders(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0700);
  }
}

// Writes a temporary file beside the target and renames it over, so another process reads either
// the old or the new content, never half of it. The process id keeps the temporary names of
// processes apart, and the lock keeps threads apart. The output is UTF-8 without a mark, even if
// the file was UTF-16 before.
LSTATUS Save(const Hive& hive) {
  std::string text = "Windows Registry Editor Version 5.00\r\n";
  for (const Key& k : hive.keys) {
    text += "\r\n[" + k.path + "]\r\n";
    for (const Value& v : k.values) text += FormatValue(v) + "\r\n";
  }
  std::string path = FilePath();
  MakeParentFolders(path);
  std::string temporary = path + ".tmp." + std::to_string(getpid());
  FILE* f = fopen(temporary.c_str(), "wb");
  if (!f) return ERROR_ACCESS_DENIED;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose stands first so that it runs even after a failed write; it also reports errors in
  // flushing the buffered data.
  ok = fclose(f) == 0 && ok;
  if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

// A key exists when it is a root, has a section, or lies above one.
bool Exists(const Hive& hive, const std::string& path) {
  if (IsRootPath(path)) return true;
  for (const Key& k : hive.keys)
    if (SameName(k.path, path) || IsBelow(k.path, path)) return true;
  return false;
}

bool HasSubkeys(const Hive& hive, const std::string& path) {
  for (const Key& k : hive.keys)
    if (IsBelow(k.path, path)) return true;
  return false;
}

// Full path of key\subKey; false for an unknown handle.
bool Resolve(HKEY key, LPCSTR subKey, std::string* path) {
  if (!PathOf(key, path)) return false;
  // A null or empty subkey means the key itself. Normalizing lets callers pass extra backslashes,
  // so "\Run\" works like "Run".
  if (subKey && *subKey) *path = Normalize(*path + "\\" + subKey);
  return true;
}

// Call with the lock held. Each call makes a separate handle, even for the same path, and each
// needs its own RegCloseKey.
HKEY NewHandle(const std::string& path) {
  OpenKey* open = new OpenKey{path};
  openKeys.insert(open);
  return reinterpret_cast<HKEY>(open);
}

}  // namespace

extern "C" {

// *result is null after every failure past the first check. Opening a root without a subkey gives
// a new handle as well, not the predefined one.
LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::lock_guard<std::mutex> guard(lock);
  std::string path;
  if (!Resolve(key, subKey, &path)) return ERROR_INVALID_HANDLE;
  if (!Exists(Load(), path)) return ERROR_FILE_NOT_FOUND;
  *result = NewHandle(path);
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                               PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::lock_guard<std::mutex> guard(lock);
  std::string path;
  if (!Resolve(key, subKey, &path)) return ERROR_INVALID_HANDLE;
  Hive hive = Load();
  bool existed = Exists(hive, path);
  // Only the final key gets a section; creating "A\B" makes "A" exist too, because Exists accepts
  // a path that lies above a section. The handle is made only after the save succeeded, so a
  // failure leaves none behind.
  if (!existed) {
    hive.keys.push_back(Key{path, {}});
    LSTATUS saved = Save(hive);
    if (saved != ERROR_SUCCESS) return saved;
  }
  if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = NewHandle(path);
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegCloseKey(HKEY key) {
  std::lock_guard<std::mutex> guard(lock);
  // Predefined roots have no OpenKey and can be closed any number of times.
  for (const Root& r : kRoots)
    if (reinterpret_cast<ULONG_PTR>(key) == r.handle) return ERROR_SUCCESS;
  OpenKey* open = reinterpret_cast<OpenKey*>(key);
  if (openKeys.erase(open) == 0) return ERROR_INVALID_HANDLE;
  delete open;
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> guard(lock);
  std::string path;
  if (!PathOf(key, &path)) return ERROR_INVALID_HANDLE;
  Hive hive = Load();
  // A handle holds just a path, so its key may have been deleted since by this process, another
  // one or a hand edit.
  if (!Exists(hive, path)) return ERROR_KEY_DELETED;
  // Null for a root or parent without a section; the query then finds no value.
  Key* k = FindKey(&hive, path);
  std::string wanted = name ? name : "";
  const Value* found = nullptr;
  if (k) {
    for (const Value& v : k->values)
      if (SameName(v.name, wanted)) found = &v;
  }
  if (!found) return ERROR_FILE_NOT_FOUND;
  // Set before the size check, so a caller whose buffer is too small still learns the type.
  if (type) *type = found->type;
  DWORD needed = DWORD(found->data.size());
  if (data) {
    // The required size is returned and the buffer left untouched. With no buffer at all the call
    // succeeds and reports the size: 4 for the text "abc" with its terminator.
    if (*size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    memcpy(data, found->data.data(), needed);
  }
  if (size) *size = needed;
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> guard(lock);
  std::string path;
  if (!PathOf(key, &path)) return ERROR_INVALID_HANDLE;
  // Values directly on a root are refused, so writes always go to a key below one.
  if (IsRootPath(path)) return ERROR_ACCESS_DENIED;
  Hive hive = Load();
  if (!Exists(hive, path)) return ERROR_KEY_DELETED;
  Key* k = FindKey(&hive, path);
  // A key that existed only as a parent gets its own section now that it has a value to hold.
  if (!k) {
    hive.keys.push_back(Key{path, {}});
    k = &hive.keys.back();
  }
  // Null data arrives here only with size 0 and gives an empty vector.
  Value value{name ? name : "", type, std::vector<BYTE>(data, data + size)};
  // A text stored without its terminator gets one, as the platform does.
  if ((type == REG_SZ || type == REG_EXPAND_SZ) && (value.data.empty() || value.data.back() != 0))
    value.data.push_back(0);
  auto same = [&](const Value& v) { return SameName(v.name, value.name); };
  k->values.erase(std::remove_if(k->values.begin(), k->values.end(), same), k->values.end());
  k->values.push_back(value);
  return Save(hive);
}

LSTATUS WINAPI RegDeleteValueA(HKEY key, LPCSTR name) {
  std::lock_guard<std::mutex> guard(lock);
  std::string path;
  if (!PathOf(key, &path)) return ERROR_INVALID_HANDLE;
  Hive hive = Load();
  Key* k = FindKey(&hive, path);
  std::string wanted = name ? name : "";
  // A key without a section has no values, so the value is what is missing; if nothing lies below
  // it either, the key itself is gone.
  if (!k) return Exists(hive, path) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
  size_t before = k->values.size();
  auto same = [&](const Value& v) { return SameName(v.name, wanted); };
  k->values.erase(std::remove_if(k->values.begin(), k->values.end(), same), k->values.end());
  // Returns before Save, so a failed delete does not rewrite the file.
  if (k->values.size() == before) return ERROR_FILE_NOT_FOUND;
  return Save(hive);
}

LSTATUS WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> guard(lock);
  std::string path;
  if (!Resolve(key, subKey, &path)) return ERROR_INVALID_HANDLE;
  if (IsRootPath(path)) return ERROR_ACCESS_DENIED;
  Hive hive = Load();
  if (!Exists(hive, path)) return ERROR_FILE_NOT_FOUND;
  // Only the exact key is erased below, so subkeys must be deleted first. This also refuses
  // parents that have no section. Handles still open on the deleted key stay valid to close, while
  // queries through them return ERROR_KEY_DELETED.
  if (HasSubkeys(hive, path)) return ERROR_ACCESS_DENIED;
  hive.keys.erase(std::remove_if(hive.keys.begin(), hive.keys.end(),
                                 [&](const Key& k) { return SameName(k.path, path); }),
                  hive.keys.end());
  return Save(hive);
}

}  // extern "C"
