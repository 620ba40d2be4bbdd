#include "host/messages.h"

namespace {

size_t shownWidth = 0;  // characters of the progress line on the terminal now

void ClearLine() {
  if (shownWidth == 0) return;
  fprintf(stderr, "\r%*s\r", int(shownWidth), "");
  shownWidth = 0;
}

std::string Seconds(double seconds) {
  char text[32];
  // Examples: 45 gives "45 s", 600 gives "10 min", 5400 gives "1.5 h".
  if (seconds < 90) snprintf(text, sizeof text, "%.0f s", seconds);
  else if (seconds < 5400) snprintf(text, sizeof text, "%.0f min", seconds / 60);
  else snprintf(text, sizeof text, "%.1f h", seconds / 3600);
  return text;
}

}  // namespace

void Report(const std::string& text) {
  ClearLine();
  fprintf(stderr, "tbxhost: %s\n", text.c_str());
}

int Report(int code, const std::string& text) {
  Report(text);
  return code;
}

Progress::Progress(bool visible, size_t count) : shown(visible), total(count), start(std::chrono::steady_clock::now()) {}

Progress::~Progress() {
  if (shown) {
    ClearLine();
    fflush(stderr);
  }
}

void Progress::Start(size_t index, const std::string& name) {
  if (!shown) return;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string line = Line(index, total, name, elapsed);
  const size_t width = line.size();
  if (width < shownWidth) line.append(shownWidth - width, ' ');
  fprintf(stderr, "\r%s", line.c_str());
  fflush(stderr);
  shownWidth = width > shownWidth ? width : shownWidth;
}

std::string Progress::Line(size_t index, size_t total, const std::string& name, double elapsedSeconds) {
  std::string line = "[" + std::to_string(index + 1) + "/" + std::to_string(total) + "] " + name;
  // At index 0 no file is done, so there is no rate to divide by. Index 2 of 40 after 0.8 s gives
  // 2.5 files/s and 38 / 2.5, about 15 s left.
  if (index > 0 && elapsedSeconds > 0) {
    const double rate = double(index) / elapsedSeconds;
    char text[64];
    snprintf(text, sizeof text, "  %.*f files/s, about ", rate < 10 ? 1 : 0, rate);
    line += text + Seconds(double(total - index) / rate) + " left";
  }
  return line;
}
