// Mailslots. "\\.\mailslot\NAME" is a Unix datagram socket <runtime dir>/mailslot/name
// (the name in lower case, as Windows compares mailslot names without case). One
// WriteFile is one datagram and one message. The reader drains its socket on a thread of
// its own into a queue, so writers never wait for a reader that is slow to read and the
// message count is exact; messages above the maximum size the reader asked for are dropped.
// The queue holds at most kQueueBytes of messages (each counted with kMessageOverhead);
// messages that find it full are dropped too, and counted (MailslotMessagesDropped).
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "internal.h"

namespace shim {

// Maps mailslot calls onto two kernel objects: a reader that owns a bound socket and a writer that
// owns a connected one. CreateMailslotA checks the name, binds through BindSlot and gives the
// socket and an eventfd to the reader, which starts its thread at once. That thread and the
// callers of Read and Info all empty the socket through TakePending, so the queue, the receive
// buffer and the closed flag are shared under mutex_. Close has to run before a reader is
// destroyed, because it stops and joins the thread.
bool IsMailslotName(const char* name) {
  static const char kPrefix[] = "\\\\.\\mailslot\\";
  size_t n = sizeof kPrefix - 1;
  if (strlen(name) <= n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = name[i] == '/' ? '\\' : name[i];
    if ((c | (c >= 'A' && c <= 'Z' ? 0x20 : 0)) != kPrefix[i]) return false;
  }
  return true;
}

}  // namespace shim

namespace {

constexpr size_t kPrefixLength = 13;  // "\\.\mailslot\"
constexpr size_t kQueueBytes = size_t(4) << 20;
constexpr size_t kMessageOverhead = 64;  // what a queued message costs beside its bytes

// The socket path for a mailslot name, or empty with the last error set.
std::string SocketPath(const char* name) {
  std::string file;
  // The prefix is skipped unchecked, so the name must already have passed IsMailslotName.
  // "\\.\mailslot\App/Log" gives the file name "app\log"; only ASCII letters are folded.
  for (const char* p = name + kPrefixLength; *p; ++p) {
    char c = *p;
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c == '/') c = '\\';  // sub-slots stay one file name
    file += c;
  }
  std::string dir = shim::RuntimeDir();
  if (dir.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::string();
  }
  dir += "/mailslot";
  // An existing directory is the normal case after the first mailslot; a new one is open to the
  // current user only.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    SetLastError(shim::ErrorFromErrno(errno));
    return std::string();
  }
  std::string path = dir + "/" + file;
  // Equality is refused too, since sun_path must also hold the terminator. AddressOf copies
  // without a check of its own and relies on this one.
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return std::string();
  }
  return path;
}

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

class clsMailslotReader : public shim::KernelObject {
 public:
  clsMailslotReader(int fd, int wake, std::string path, DWORD maxMessageSize, DWORD readTimeout)
      : fd_(fd), wake_(wake), path_(std::move(path)), maxMessageSize_(maxMessageSize), readTimeout_(readTimeout) {
    struct stat st;
    // Records which file this reader bound, for the comparison in Close.
    if (stat(path_.c_str(), &st) == 0) {
      device_ = st.st_dev;
      inode_ = st.st_ino;
    }
    // Started last, when the descriptors, the mutex and the queue that Drain uses are all
    // initialised.
    drainer_ = std::thread([this] { Drain(); });
  }
  // Close must have joined drainer_ by now: destroying a joinable std::thread terminates the
  // process, and the thread polls both descriptors closed here.
  ~clsMailslotReader() override {
    close(fd_);
    close(wake_);
  }

  BOOL Read(void* data, DWORD bytes, DWORD* read) override {
    std::unique_lock<std::mutex> hold(mutex_);
    TakePending();
    auto ready = [this] { return !queue_.empty() || closed_; };
    if (readTimeout_ == MAILSLOT_WAIT_FOREVER) {
      arrived_.wait(hold, ready);
    } else if (!arrived_.wait_for(hold, std::chrono::milliseconds(readTimeout_), ready)) {
      SetLastError(ERROR_SEM_TIMEOUT);
      return FALSE;
    }
    if (queue_.empty()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    const std::vector<char>& message = queue_.front();
    if (message.size() > bytes) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);  // the message stays in the slot
      return FALSE;
    }
    if (!message.empty()) memcpy(data, message.data(), message.size());
    if (read) *read = DWORD(message.size());
    queued_ -= message.size() + kMessageOverhead;
    queue_.pop_front();
    return TRUE;
  }

  ULONGLONG Dropped() {
    std::lock_guard<std::mutex> hold(mutex_);
    TakePending();
    return dropped_;
  }

  void Info(LPDWORD maxMessageSize, LPDWORD nextSize, LPDWORD messageCount, LPDWORD readTimeout) {
    std::lock_guard<std::mutex> hold(mutex_);
    TakePending();
    if (maxMessageSize) *maxMessageSize = maxMessageSize_;
    // An empty message at the front reports size 0, which differs from MAILSLOT_NO_MESSAGE for an
    // empty queue.
    if (nextSize) *nextSize = queue_.empty() ? MAILSLOT_NO_MESSAGE : DWORD(queue_.front().size());
    if (messageCount) *messageCount = DWORD(queue_.size());
    if (readTimeout) *readTimeout = readTimeout_;
  }

  // Applies to later reads; a Read that is already waiting keeps the timeout it started with.
  void SetTimeout(DWORD readTimeout) {
    std::lock_guard<std::mutex> hold(mutex_);
    readTimeout_ = readTimeout;
  }

  void Close() override {
    uint64_t one = 1;
    // Makes the eventfd readable, which wakes the drainer from a poll that has no timeout.
    ssize_t ignored = write(wake_, &one, sizeof one);
    (void)ignored;
    // Joined before mutex_ is taken: the drainer may need that mutex to finish its last
    // TakePending, and holding it here would deadlock.
    drainer_.join();
    {
      std::lock_guard<std::mutex> hold(mutex_);
      closed_ = true;
    }
    arrived_.notify_all();
    // Remove the socket file unless another reader has replaced it since.
    struct stat st;
    // Device and inode together identify the file, so a newer socket under the same path is left
    // alone.
    if (stat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) unlink(path_.c_str());
  }

 private:
  // Moves every datagram waiting in the socket into the queue. Called with mutex_ held,
  // so that messages keep their order whichever thread receives them.
  void TakePending() {
    for (;;) {
      ssize_t size = recv(fd_, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
      if (size < 0) return;
      if (size_t(size) > buffer_.size()) buffer_.resize(size_t(size));
      ssize_t got = recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
      if (got < 0) return;
      if (maxMessageSize_ != 0 && DWORD(got) > maxMessageSize_) continue;
      const size_t cost = size_t(got) + kMessageOverhead;
      if (queued_ + cost > kQueueBytes) {
        ++dropped_;
        continue;
      }
      queued_ += cost;
      queue_.emplace_back(buffer_.begin(), buffer_.begin() + got);
    }
  }

  void Drain() {
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // The wake descriptor is checked first, so a steady stream of messages cannot delay Close.
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        TakePending();
      }
      arrived_.notify_all();
    }
  }

  int fd_;
  int wake_;
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  DWORD maxMessageSize_;
  DWORD readTimeout_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::vector<char>> queue_;
  size_t queued_ = 0;      // bytes of queue_, with kMessageOverhead each
  ULONGLONG dropped_ = 0;  // messages the full queue turned away
  // Reused for every receive under mutex_; it grows to the largest datagram seen and never
  // shrinks.
  std::vector<char> buffer_ = std::vector<char>(64 * 1024);
  bool closed_ = false;
  std::thread drainer_;
};

class clsMailslotWriter : public shim::KernelObject {
 public:
  explicit clsMailslotWriter(int fd) : fd_(fd) {}
  ~clsMailslotWriter() override { close(fd_); }
  BOOL Write(const void* data, DWORD bytes, DWORD* written) override {
    ssize_t n;
    // An interrupted send is repeated whole, and MSG_NOSIGNAL keeps a broken connection an error
    // code instead of a SIGPIPE.
    do n = send(fd_, data, bytes, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      SetLastError(errno == EMSGSIZE ? ERROR_INVALID_PARAMETER : shim::ErrorFromErrno(errno));
      return FALSE;
    }
    if (written) *written = DWORD(n);
    return TRUE;
  }

 private:
  int fd_;
};

// Binds a datagram socket at path; a socket file that no live reader holds any more is
// replaced.
int BindSlot(const std::string& path) {
  sockaddr_un address = AddressOf(path);
  // The second attempt follows the removal of a stale file. If the address is in use again,
  // another process has bound it in between and the call reports ERROR_ALREADY_EXISTS.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      SetLastError(shim::ErrorFromErrno(errno));
      return -1;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    // Saved first because close may change errno.
    int error = errno;
    close(fd);
    if (error != EADDRINUSE) {
      SetLastError(shim::ErrorFromErrno(error));
      return -1;
    }
    int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Connecting succeeds only while a socket is still bound to the file; one left behind by a
    // dead process refuses.
    bool live = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0) close(probe);
    if (live) break;
    unlink(path.c_str());
  }
  SetLastError(ERROR_ALREADY_EXISTS);
  return -1;
}

// The caller's keep holds a reference, so the reader outlives the call even if another thread
// closes the handle meanwhile.
clsMailslotReader* ReaderOf(HANDLE handle, std::shared_ptr<shim::KernelObject>* keep) {
  *keep = shim::LookupHandle(handle);
  auto* reader = dynamic_cast<clsMailslotReader*>(keep->get());
  if (*keep && !reader) SetLastError(ERROR_INVALID_HANDLE);
  return reader;
}

}  // namespace

namespace shim {

HANDLE OpenMailslotForWriting(const char* name) {
  std::string path = SocketPath(name);
  if (path.empty()) return INVALID_HANDLE_VALUE;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  sockaddr_un address = AddressOf(path);
  // Ties the writer to the socket bound at this moment; a reader that later takes over the same
  // path does not get its messages.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    SetLastError(ERROR_FILE_NOT_FOUND);  // no reader holds the mailslot
    return INVALID_HANDLE_VALUE;
  }
  return InsertHandle(std::make_shared<clsMailslotWriter>(fd));
}

}  // namespace shim

extern "C" HANDLE WINAPI CreateMailslotA(LPCSTR name, DWORD maxMessageSize, DWORD readTimeout, LPSECURITY_ATTRIBUTES) {
  if (!name || !shim::IsMailslotName(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = SocketPath(name);
  if (path.empty()) return INVALID_HANDLE_VALUE;
  int fd = BindSlot(path);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  int wake = eventfd(0, EFD_CLOEXEC);
  if (wake < 0) {
    close(fd);
    // The file was created by bind and closing the socket does not remove it.
    unlink(path.c_str());
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  return shim::InsertHandle(std::make_shared<clsMailslotReader>(fd, wake, path, maxMessageSize, readTimeout));
}

extern "C" BOOL WINAPI GetMailslotInfo(HANDLE mailslot, LPDWORD maxMessageSize, LPDWORD nextSize,
                                       LPDWORD messageCount, LPDWORD readTimeout) {
  std::shared_ptr<shim::KernelObject> keep;
  clsMailslotReader* reader = ReaderOf(mailslot, &keep);
  if (!reader) return FALSE;
  reader->Info(maxMessageSize, nextSize, messageCount, readTimeout);
  return TRUE;
}

extern "C" BOOL WINAPI SetMailslotInfo(HANDLE mailslot, DWORD readTimeout) {
  std::shared_ptr<shim::KernelObject> keep;
  clsMailslotReader* reader = ReaderOf(mailslot, &keep);
  if (!reader) return FALSE;
  reader->SetTimeout(readTimeout);
  return TRUE;
}

extern "C" ULONGLONG WINAPI MailslotMessagesDropped(HANDLE mailslot) {
  std::shared_ptr<shim::KernelObject> keep;
  clsMailslotReader* reader = ReaderOf(mailslot, &keep);
  return reader ? reader->Dropped() : 0;
}
