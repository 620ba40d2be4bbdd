// Trace output: formatting into a static buffer, splitting into line chunks, and the
// two channels (mailslot message ended by byte 13, or WM_COPYDATA with a zero byte).
#include "support/trace.h"

#include <stdarg.h>
#include <stdio.h>

#include "support/libinfo.h"
#include "support/text.h"

// Constructed right after the module start (which has priority 101), so that it gets
// the spin count and outlives every other static object that may trace.
__attribute__((init_priority(102))) clsCrit TraceLock;

namespace {

const unsigned kFormatSize = 1025;  // 1024 characters and the terminator
const unsigned kLineSize = 264;
const unsigned kChunkLimit = 256;   // a chunk longer than this is sent at once
const unsigned kPrefixNameMax = 255;

char formatBuffer[kFormatSize];
char lineBuffer[kLineSize];

bool MailslotValid(const clsLibInfo& info) {
  HANDLE h = info.MailslotHandle();
  return h != INVALID_HANDLE_VALUE && h != nullptr;
}

// Lines of the maker's utility libraries go out without prefix.
bool HasPrefix(const char* baseName) {
  return CompareTextNoCaseN(baseName, "qx32ut", 6) != 0 && CompareTextNoCaseN(baseName, "qx3uut", 6) != 0;
}

// The base name (at most kPrefixNameMax bytes, whole characters) and ":".
unsigned WritePrefix(const char* baseName) {
  CopyText(lineBuffer, baseName, kPrefixNameMax + 1);
  unsigned used = static_cast<unsigned>(strlen(lineBuffer));
  lineBuffer[used++] = ':';
  return used;
}

void SendChunk(const clsLibInfo& info, unsigned used) {
  if (MailslotValid(info)) {
    lineBuffer[used] = 13;
    DWORD written = 0;
    WriteFile(info.MailslotHandle(), lineBuffer, used + 1, &written, nullptr);
  } else {
    lineBuffer[used] = '\0';
    COPYDATASTRUCT data;
    data.dwData = 0;
    data.cbData = used + 1;
    data.lpData = lineBuffer;
    SendMessageA(info.ViewerWindow(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  }
}

}  // namespace

TraceQuoted::TraceQuoted(const char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  size_t used = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p;) {
    const unsigned char c = *p;
    if (c < 0x20 || c == 0x7F) {
      if (used + 4 >= sizeof buffer) break;
      buffer[used++] = '\\';
      buffer[used++] = 'x';
      buffer[used++] = kHex[c >> 4];
      buffer[used++] = kHex[c & 0xF];
      ++p;
      continue;
    }
    // A lead byte followed by a control character is no character: each goes alone.
    const size_t size = IsLeadByte(c) && p[1] >= 0x20 && p[1] != 0x7F ? 2 : 1;
    if (used + size >= sizeof buffer) break;
    for (size_t i = 0; i < size; ++i) buffer[used++] = char(*p++);
  }
  buffer[used] = '\0';
}

void Trace(const char* format, ...) {
  if (!LibInfo.TraceActive()) return;
  TraceLock.Lock();
  va_list args;
  va_start(args, format);
  vsnprintf(formatBuffer, kFormatSize, format, args);
  va_end(args);
  if (LibInfo.TraceActive()) EmitTrace(LibInfo, formatBuffer);
  TraceLock.Unlock();
}

void EmitTrace(const clsLibInfo& info, const char* text) {
  if (!info.TraceActive()) return;
  const char* baseName = info.ModuleBaseName();
  const bool prefixed = HasPrefix(baseName);
  while (*text == '\r' || *text == '\n') ++text;
  unsigned used = 0;
  for (const char* p = text; *p; ++p) {
    if (used == 0 && prefixed) used = WritePrefix(baseName);
    const char c = *p;
    if (c == '\r' || c == '\n') {
      SendChunk(info, used);
      used = 0;
      if (p[1] == '\r' || p[1] == '\n') ++p;  // CR LF, LF CR, CR CR, LF LF: one break
    } else if (c == '\a') {
      MessageBeep(0);
    } else {
      lineBuffer[used++] = c;
    }
    if (used > kChunkLimit) {
      SendChunk(info, used);
      used = 0;
    }
  }
  if (used > 0) SendChunk(info, used);
}
