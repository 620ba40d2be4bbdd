// Library information, filled at module start, and the code page's character stepping.
#include "support/libinfo.h"

// Keeps the module's identity, code page data and trace channel in one global object, and walks
// and splits text by that code page. Init loads the lead-byte ranges before it takes the module's
// own path apart, because SplitPath steps with NextChar, which asks IsLeadByte, which reads those
// ranges from LibInfo. Before Init the ranges are zero and every byte counts as a character of its
// own. Shutdown gives up the channel and the handle but leaves names and code page readable.
clsLibInfo LibInfo;
SetSpinCountFunction pSetCriticalSectionSpinCount = nullptr;

namespace {

const char kMailslotName[] = "\\\\.\\mailslot\\logscope";
const char* const kViewerClasses[] = {"ChkClsLogscope32", "ChkLogscopeDest", "ChkClsLogscope16"};
const size_t kPathPartMax = 255;

// Copies at most max bytes of [src, src + length) and a terminator; a double-byte
// character that does not fit is dropped whole.
void CopyPart(char* dest, const char* src, size_t length, size_t max) {
  if (!dest) return;
  size_t i = 0;
  while (i < length && i < max) {
    size_t step = (IsLeadByte(static_cast<unsigned char>(src[i])) && i + 1 < length) ? 2 : 1;
    // With max 255 and 254 bytes copied, a two-byte character would end at 256, so the copy stops
    // at 254.
    if (i + step > max) break;
    for (size_t k = 0; k < step; ++k) dest[i + k] = src[i + k];
    i += step;
  }
  dest[i] = '\0';
}

// Returns the new end without writing a terminator; MakePath adds one after the last part.
char* Append(char* out, const char* text) {
  while (*text) *out++ = *text++;
  return out;
}

}  // namespace

void clsLibInfo::Init(HMODULE module) {
  moduleHandle = module;

  codePage = static_cast<WORD>(GetACP());
  // Zeroed data has no lead bytes and a MaxCharSize of 0, so the text is then treated as
  // single-byte.
  if (!GetCPInfo(codePage, &cpInfo)) memset(&cpInfo, 0, sizeof cpInfo);
  doubleByte = cpInfo.MaxCharSize > 1;

  GetModuleFileNameA(nullptr, hostPath, MAX_PATH);

  char ownPath[MAX_PATH] = "";
  GetModuleFileNameA(moduleHandle, ownPath, MAX_PATH);
  char name[kPathPartMax + 1];
  char ext[kPathPartMax + 1];
  // For "C:\app\tool.dll" the two names become "tool.dll" and "tool".
  SplitPath(ownPath, nullptr, nullptr, name, ext);
  MakePath(moduleFileName, nullptr, nullptr, name, ext);
  MakePath(moduleBaseName, nullptr, nullptr, name, nullptr);

  // A viewer holds the mailslot open while it runs; only without one is a viewer
  // window looked for.
  viewerWindow = nullptr;
  mailslotHandle = CreateFileA(kMailslotName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mailslotHandle == INVALID_HANDLE_VALUE) {
    for (const char* windowClass : kViewerClasses) {
      viewerWindow = FindWindowA(windowClass, nullptr);
      if (viewerWindow) break;
    }
  }

  // Looked up at run time, so the module still loads where the system lacks the function.
  pSetCriticalSectionSpinCount = reinterpret_cast<SetSpinCountFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), "SetCriticalSectionSpinCount")));
}

void clsLibInfo::Shutdown() {
  // Null is tested as well because the object is all zero until Init has run.
  if (mailslotHandle != INVALID_HANDLE_VALUE && mailslotHandle != nullptr) CloseHandle(mailslotHandle);
  mailslotHandle = INVALID_HANDLE_VALUE;
  viewerWindow = nullptr;
  moduleHandle = nullptr;
}

bool IsLeadByte(unsigned char c) {
  const BYTE* range = LibInfo.CpInfo().LeadByte;
  // The table holds pairs of inclusive bounds and ends with two zero bytes.
  for (int i = 0; i + 1 < MAX_LEADBYTES; i += 2) {
    if (range[i] == 0 && range[i + 1] == 0) break;
    if (range[i] <= c && c <= range[i + 1]) return true;
  }
  return false;
}

const char* NextChar(const char* p) {
  if (*p == '\0') return p;
  // A lead byte right before the terminator counts as one byte; a step of two would jump over the
  // end of the text.
  if (IsLeadByte(static_cast<unsigned char>(*p))) return p[1] == '\0' ? p + 1 : p + 2;
  return p + 1;
}

const char* PrevChar(const char* start, const char* p) {
  if (p <= start + 1) return start;
  if (IsLeadByte(static_cast<unsigned char>(p[-1]))) return p - 2;
  // Count the run of lead bytes before p - 1: an odd run means p - 2 starts a pair.
  ptrdiff_t q = (p - start) - 2;
  while (q >= 0 && IsLeadByte(static_cast<unsigned char>(start[q]))) --q;
  // The distance is the run length plus 2, so both have the same parity: a run of 1 gives 3 and p
  // - 2, a run of 2 gives 4 and p - 1.
  ptrdiff_t distance = (p - start) - q;
  return p - 1 - (distance % 2);
}

void SplitPath(const char* path, char* drive, char* dir, char* name, char* ext) {
  const char* rest = path;
  if (path[0] != '\0' && path[1] == ':') {
    if (drive) {
      drive[0] = path[0];
      drive[1] = ':';
      drive[2] = '\0';
    }
    rest = path + 2;
  } else if (drive) {
    drive[0] = '\0';
  }

  const char* nameStart = rest;
  const char* lastDot = nullptr;
  const char* end = rest;
  // Steps by character because the second byte of a pair can have the value of a backslash.
  for (; *end; end = NextChar(end)) {
    if (*end == '/' || *end == '\\') nameStart = end + 1;
    else if (*end == '.') lastDot = end;
  }

  CopyPart(dir, rest, static_cast<size_t>(nameStart - rest), kPathPartMax);
  // A dot in the directory starts no extension: "a.b\c" gives the name "c" and an empty extension.
  if (lastDot && lastDot >= nameStart) {
    CopyPart(name, nameStart, static_cast<size_t>(lastDot - nameStart), kPathPartMax);
    CopyPart(ext, lastDot, static_cast<size_t>(end - lastDot), kPathPartMax);
  } else {
    CopyPart(name, nameStart, static_cast<size_t>(end - nameStart), kPathPartMax);
    CopyPart(ext, end, 0, kPathPartMax);
  }
}

void MakePath(char* out, const char* drive, const char* dir, const char* name, const char* ext) {
  char* p = out;
  if (drive && *drive) {
    *p++ = drive[0];
    *p++ = ':';
  }
  if (dir && *dir) {
    p = Append(p, dir);
    // PrevChar finds the last whole character; p[-1] could be a second byte that only looks like a
    // separator.
    const char* last = PrevChar(out, p);
    if (*last != '/' && *last != '\\') *p++ = '\\';
  }
  if (name && *name) p = Append(p, name);
  if (ext && *ext) {
    if (*ext != '.') *p++ = '.';
    p = Append(p, ext);
  }
  *p = '\0';
}
