#include "host/interruption.h"

#include <string.h>

#include "host/host_os.h"

namespace {

// Fixed buffers: the handler may neither allocate nor see a string half written.
char pendingFile[4096];
char lastWords[512];

void Copy(char* buffer, size_t size, const std::string& text) {
  HoldInterrupts();
  const size_t length = text.size() < size - 1 ? text.size() : 0;  // a path cut short is no path
  memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  ReleaseInterrupts();
}

void Cleanup() {
  if (pendingFile[0]) RemoveNow(pendingFile);
  if (lastWords[0]) {
    WriteErrorNow("\ntbxhost: ", 10);
    WriteErrorNow(lastWords, strlen(lastWords));
    WriteErrorNow("\n", 1);
  }
}

}  // namespace

void CatchInterruptions() { InstallInterruptHandler(Cleanup); }

void SetPendingFile(const std::string& path) { Copy(pendingFile, sizeof pendingFile, path); }

void SetLastWords(const std::string& line) { Copy(lastWords, sizeof lastWords, line); }
