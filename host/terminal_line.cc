#include "terminal_line.h"

#include <cstdio>

namespace quenzary {

std::string DurationText(double seconds) {
  char text[32];
  if (seconds < 100) std::snprintf(text, sizeof text, "%.0f s", seconds);
  else if (seconds < 6000) std::snprintf(text, sizeof text, "%.0f min", seconds / 60);
  else std::snprintf(text, sizeof text, "%.1f h", seconds / 3600);
  return text;
}

bool TerminalLine::Due() const {
  return !shown_ || std::chrono::steady_clock::now() - last_ >= std::chrono::duration<double>(interval_);
}

void TerminalLine::Draw(const std::string& text, bool now) {
  if (!now && !Due()) return;
  last_ = std::chrono::steady_clock::now();
  std::fprintf(stderr, "\r%s\033[K", text.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void TerminalLine::Clear() {
  if (!shown_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_ = false;
}

void TerminalLine::End() {
  if (!shown_) return;
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace quenzary
