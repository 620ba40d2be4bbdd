// logscope: the trace viewer. Creates the viewer's mailslot \\.\mailslot\logscope and
// prints every message it receives as one line (the message's trailing byte 13
// removed), until it is stopped or an option's limit is reached. logscope --help tells
// the options.
//
// A reader thread takes each message out of the mailslot as soon as it arrives and
// queues it for the output; the queue is bounded (--hold), so a slow or blocked output
// costs messages, not memory. Messages that find the queue full are dropped and
// counted, with those the mailslot itself turned away (MailslotMessagesDropped); once
// the output has caught up (the queue is empty), one line says how many.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32.h"

namespace {

const char kMailslot[] = "\\\\.\\mailslot\\logscope";
const DWORD kPollMilliseconds = 100;  // the longest a read waits

const char kUsage[] = "usage: logscope [-n COUNT] [-t SECONDS] [--ready FILE] [--hold SIZE]\n";
const char kHelp[] =
    "\n"
    "logscope shows the trace of the bitmap extension module (qxTB10BM.TBX) and of any\n"
    "other program that writes to the mailslot \\\\.\\mailslot\\logscope: each message becomes\n"
    "one line on standard output, with the sender's prefix as it sent it (\"qxTB10BM:...\").\n"
    "The module chooses its trace channel when it is loaded: start logscope first, then\n"
    "the program that loads the module (tbxhost, the report generator). Without a viewer\n"
    "the module traces nothing. Only one viewer can hold the mailslot at a time.\n"
    "\n"
    "-n COUNT      stop after COUNT messages have arrived (default: no limit)\n"
    "-t SECONDS    stop when SECONDS have passed (default: no limit)\n"
    "--ready FILE  create FILE once the mailslot exists (for scripts and tests);\n"
    "              \"logscope: listening\" on standard error says the same\n"
    "--hold SIZE   hold at most SIZE bytes of messages that wait for a slow or blocked\n"
    "              output (default 8M; K, M: KiB, MiB). Messages beyond are dropped, and\n"
    "              once the output has caught up one line says how many:\n"
    "              \"logscope: N messages dropped\" (on Linux with those that the mailslot,\n"
    "              which holds at most 4 MiB that logscope has not taken yet, turned away)\n"
    "\n"
    "exit codes: 0 stopped by -n or -t; 1 the mailslot cannot be created (another viewer\n"
    "holds it?) or --ready's file cannot be made; 2 usage.\n"
    "On Linux the mailslot is a socket in the runtime folder (WIN32SHIM_RUNTIME_DIR, else\n"
    "XDG_RUNTIME_DIR/win32shim, else /tmp/win32shim-UID); logscope and the program with\n"
    "the module must see the same one.\n";

int Usage(const std::string& culprit) {
  fprintf(stderr, "logscope: %s\n%s       logscope --help\n", culprit.c_str(), kUsage);
  return 2;
}

bool ParseCount(const char* text, long* value) {
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (!*text || *end || v < 0) return false;
  *value = v;
  return true;
}

// A size in bytes, with an optional K or M.
bool ParseSize(const char* text, size_t* value) {
  char* end = nullptr;
  unsigned long long v = strtoull(text, &end, 10);
  if (!*text || *text == '-' || end == text) return false;
  if (*end == 'K' || *end == 'k') v <<= 10, ++end;
  else if (*end == 'M') v <<= 20, ++end;
  if (*end || v > (1ull << 40)) return false;
  *value = size_t(v);
  return true;
}

// Messages between the reader thread and the output, at most limit bytes of them.
class MessageQueue {
 public:
  explicit MessageQueue(size_t limit) : limit_(limit) {}

  // Queues a message, or counts it as dropped when it does not fit.
  void Put(std::vector<char>&& message) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (held_ + message.size() > limit_ && !queue_.empty()) {
        ++dropped_;
        return;
      }
      held_ += message.size();
      queue_.push_back(std::move(message));
    }
    changed_.notify_one();
  }

  // Counts messages dropped before they reached the queue.
  void CountDropped(unsigned long long count) {
    if (count == 0) return;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      dropped_ += count;
    }
    changed_.notify_one();
  }

  void Close() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      closed_ = true;
    }
    changed_.notify_one();
  }

  // The next message; with the queue empty, the count of messages dropped since the
  // last report (as a false result with *dropped set), or false with 0 once closed.
  bool Take(std::vector<char>* message, unsigned long long* dropped) {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return !queue_.empty() || dropped_ > 0 || closed_; });
    *dropped = 0;
    if (!queue_.empty()) {
      *message = std::move(queue_.front());
      queue_.pop_front();
      held_ -= message->size();
      return true;
    }
    *dropped = dropped_;
    dropped_ = 0;
    return false;
  }

 private:
  const size_t limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<char>> queue_;
  size_t held_ = 0;
  unsigned long long dropped_ = 0;
  bool closed_ = false;
};

// Reads the mailslot until the limits are reached, putting each message in the queue.
// A read waits for a message at most one poll interval (so that the time limit is
// checked); the size is asked for only when a message does not fit.
void ReadMessages(HANDLE slot, long maxMessages, long seconds, MessageQueue* queue) {
  const DWORD start = GetTickCount();
  std::vector<char> buffer(65536);
  long received = 0;
  unsigned long long slotDropped = 0;
  auto countSlotDrops = [&] {
    const unsigned long long dropped = MailslotMessagesDropped(slot);
    queue->CountDropped(dropped - slotDropped);
    received += long(dropped - slotDropped);  // they arrived, as far as -n is concerned
    slotDropped = dropped;
  };
  while (maxMessages < 0 || received < maxMessages) {
    countSlotDrops();
    if (seconds >= 0 && GetTickCount() - start >= static_cast<DWORD>(seconds) * 1000u) break;
    DWORD read = 0;
    if (ReadFile(slot, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
      if (read > 0 && buffer[read - 1] == 13) --read;
      queue->Put(std::vector<char>(buffer.begin(), buffer.begin() + read));
      ++received;
      continue;
    }
    const DWORD error = GetLastError();
    DWORD next = MAILSLOT_NO_MESSAGE;
    if (!GetMailslotInfo(slot, nullptr, &next, nullptr, nullptr)) break;
    if (error == ERROR_INSUFFICIENT_BUFFER && next != MAILSLOT_NO_MESSAGE && next > buffer.size()) buffer.resize(next);
  }
  countSlotDrops();
  fprintf(stderr, "logscope: stopped listening after %ld message%s\n", received, received == 1 ? "" : "s");
  fflush(stderr);
  queue->Close();
}

}  // namespace

int main(int argc, char** argv) {
  long maxMessages = -1;
  long seconds = -1;
  size_t holdBytes = size_t(8) << 20;
  const char* readyFile = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      fputs(kUsage, stdout);
      fputs(kHelp, stdout);
      return 0;
    }
    const bool takesValue = arg == "-n" || arg == "-t" || arg == "--ready" || arg == "--hold";
    if (!takesValue) return Usage("unknown option '" + arg + "'");
    if (i + 1 >= argc) return Usage(arg + " needs a value");
    const char* value = argv[++i];
    if (arg == "-n" && !ParseCount(value, &maxMessages)) return Usage("-n wants a count, not '" + std::string(value) + "'");
    if (arg == "-t" && !ParseCount(value, &seconds)) return Usage("-t wants seconds, not '" + std::string(value) + "'");
    if (arg == "--hold" && !ParseSize(value, &holdBytes)) return Usage("--hold wants a size such as 8M, not '" + std::string(value) + "'");
    if (arg == "--ready") readyFile = value;
  }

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

  MessageQueue queue(holdBytes);
  std::thread reader(ReadMessages, slot, maxMessages, seconds, &queue);
  std::vector<char> message;
  unsigned long long dropped = 0;
  for (;;) {
    if (queue.Take(&message, &dropped)) {
      fwrite(message.data(), 1, message.size(), stdout);
      fputc('\n', stdout);
    } else if (dropped > 0) {
      fprintf(stdout, "logscope: %llu message%s dropped\n", dropped, dropped == 1 ? "" : "s");
    } else {
      break;
    }
    fflush(stdout);
  }
  reader.join();
  CloseHandle(slot);
  return 0;
}
