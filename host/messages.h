// What tbxhost tells the user on stderr: one line per message, and for batches a
// progress line on a terminal, rewritten in place and cleared before any message.
#pragma once
#include <stddef.h>
#include <stdio.h>

#include <chrono>
#include <string>

// Prints "tbxhost: TEXT" as one line on stderr.
void Report(const std::string& text);
// Report, then code: for "return Fail(...)" in one step.
int Report(int code, const std::string& text);

// Whether a batch shows its progress line.
inline bool ShowsProgress(bool quiet, bool stderrIsTerminal) { return !quiet && stderrIsTerminal; }

class Progress {
 public:
  // Shows nothing unless visible.
  Progress(bool visible, size_t count);
  ~Progress();
  // Shows the line of the file at index (0-based), which is about to be processed.
  void Start(size_t index, const std::string& name);

  // "[3/40] name  2.5 files/s, about 15 s left"; rate and time left once a file is done.
  static std::string Line(size_t index, size_t total, const std::string& name, double elapsedSeconds);

 private:
  bool shown;
  size_t total;
  std::chrono::steady_clock::time_point start;
};
