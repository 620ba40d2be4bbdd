// logscope: the trace viewer. Creates the viewer's mailslot \\.\mailslot\logscope and
// prints every message it receives as one line (the message's trailing byte 13
// removed), until it is stopped or an option's limit is reached.
//   logscope [-n COUNT] [-t SECONDS] [--ready FILE]
//     -n COUNT      stop after COUNT messages
//     -t SECONDS    stop when SECONDS have passed
//     --ready FILE  create FILE once the mailslot exists (for scripts and tests)
// "logscope: listening" on stderr also says that the mailslot exists.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/win32.h"

namespace {

const char kMailslot[] = "\\\\.\\mailslot\\logscope";
const DWORD kPollMilliseconds = 100;

int Usage() {
  fprintf(stderr, "usage: logscope [-n COUNT] [-t SECONDS] [--ready FILE]\n");
  return 2;
}

bool ParseCount(const char* text, long* value) {
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (!*text || *end || v < 0) return false;
  *value = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long maxMessages = -1;
  long seconds = -1;
  const char* readyFile = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
      if (!ParseCount(argv[++i], &maxMessages)) return Usage();
    } else if (strcmp(argv[i], "-t") == 0 && i + 1 < argc) {
      if (!ParseCount(argv[++i], &seconds)) return Usage();
    } else if (strcmp(argv[i], "--ready") == 0 && i + 1 < argc) {
      readyFile = argv[++i];
    } else {
      return Usage();
    }
  }

  // Reads wait at most one poll interval, so that the time limit is checked.
  HANDLE slot = CreateMailslotA(kMailslot, 0, kPollMilliseconds, nullptr);
  if (slot == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "logscope: cannot create %s (error %lu); is another viewer running?\n", kMailslot,
            static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  if (readyFile) {
    FILE* ready = fopen(readyFile, "w");
    if (!ready) {
      fprintf(stderr, "logscope: cannot create %s\n", readyFile);
      CloseHandle(slot);
      return 1;
    }
    fclose(ready);
  }
  fprintf(stderr, "logscope: listening\n");
  fflush(stderr);

  const DWORD start = GetTickCount();
  std::vector<char> message(65536);
  long received = 0;
  while (maxMessages < 0 || received < maxMessages) {
    if (seconds >= 0 && GetTickCount() - start >= static_cast<DWORD>(seconds) * 1000u) break;
    DWORD next = MAILSLOT_NO_MESSAGE;
    if (!GetMailslotInfo(slot, nullptr, &next, nullptr, nullptr)) break;
    if (next == MAILSLOT_NO_MESSAGE) {
      Sleep(10);
      continue;
    }
    if (next > message.size()) message.resize(next);
    DWORD read = 0;
    if (!ReadFile(slot, message.data(), static_cast<DWORD>(message.size()), &read, nullptr)) continue;
    if (read > 0 && message[read - 1] == 13) --read;
    fwrite(message.data(), 1, read, stdout);
    fputc('\n', stdout);
    fflush(stdout);
    ++received;
  }
  CloseHandle(slot);
  return 0;
}
