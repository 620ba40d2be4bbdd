// Who the module is and which code page it works in, filled once at module start:
// module handle and names, host path, ANSI code page and its lead bytes, trace channel.
// Also the basic character stepping of that code page and the path functions.
#pragma once
#include "platform/win32.h"

class clsLibInfo {
 public:
  void Init(HMODULE module);
  void Shutdown();

  HMODULE ModuleHandle() const { return moduleHandle; }
  const char* HostPath() const { return hostPath; }
  const char* ModuleFileName() const { return moduleFileName; }
  const char* ModuleBaseName() const { return moduleBaseName; }
  UINT CodePage() const { return codePage; }
  const CPINFO& CpInfo() const { return cpInfo; }
  bool DoubleByte() const { return doubleByte; }
  HANDLE MailslotHandle() const { return mailslotHandle; }
  HWND ViewerWindow() const { return viewerWindow; }
  bool TraceActive() const {
    return (mailslotHandle != INVALID_HANDLE_VALUE && mailslotHandle != nullptr) || viewerWindow != nullptr;
  }

 private:
  HMODULE moduleHandle;
  char hostPath[MAX_PATH];
  char moduleFileName[MAX_PATH];
  char moduleBaseName[MAX_PATH];
  WORD codePage;
  CPINFO cpInfo;
  bool doubleByte;
  HANDLE mailslotHandle;
  HWND viewerWindow;
};

// The module's one library-information object (static storage, zero until Init).
extern clsLibInfo LibInfo;

typedef DWORD(WINAPI* SetSpinCountFunction)(LPCRITICAL_SECTION, DWORD);
// SetCriticalSectionSpinCount of the system, or null where it does not exist.
extern SetSpinCountFunction pSetCriticalSectionSpinCount;

// Character stepping in the module's code page.
bool IsLeadByte(unsigned char c);
const char* NextChar(const char* p);
const char* PrevChar(const char* start, const char* p);

// Splits a path into drive ("D:"), directory (with its trailing separator), name and
// extension (with its dot). Null outputs are not written; each part but the drive
// receives at most 255 bytes and a terminator.
void SplitPath(const char* path, char* drive, char* dir, char* name, char* ext);
// Joins the parts; null or empty parts are left out. No length check.
void MakePath(char* out, const char* drive, const char* dir, const char* name, const char* ext);
