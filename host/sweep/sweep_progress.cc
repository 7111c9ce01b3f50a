#include "sweep_progress.h"

#include <cstdio>

#include "quenzary/platform_io.h"

namespace quenzary::sweep {

namespace {

std::string Duration(double seconds) {
  char text[32];
  if (seconds < 100) std::snprintf(text, sizeof text, "%.0f s", seconds);
  else if (seconds < 6000) std::snprintf(text, sizeof text, "%.0f min", seconds / 60);
  else std::snprintf(text, sizeof text, "%.1f h", seconds / 3600);
  return text;
}

}  // namespace

std::string Plural(std::int64_t n, const char* one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

Progress::Progress(bool terminal) : terminal_(terminal), start_(std::chrono::steady_clock::now()), last_(start_) {}

double Progress::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::string Progress::Line(const Counts& c, double seconds) {
  char text[256];
  std::snprintf(text, sizeof text, "%lld/%lld cases, %lld refused, %lld failed", static_cast<long long>(c.done()),
                static_cast<long long>(c.total), static_cast<long long>(c.refused),
                static_cast<long long>(c.failed + c.lost));
  std::string line = text;
  if (c.ran() > 0 && seconds > 0) {
    const double rate = c.ran() / seconds;
    std::snprintf(text, sizeof text, ", %.3g cases/s", rate);
    line += text;
    if (c.done() < c.total) line += ", " + Duration((c.total - c.done()) / rate) + " left";
  }
  return line;
}

void Progress::Show(const Counts& counts, bool now) {
  const auto t = std::chrono::steady_clock::now();
  const double since = std::chrono::duration<double>(t - last_).count();
  if (!now && since < (terminal_ ? 0.25 : 60)) return;
  last_ = t;
  const std::string line = "sweep: " + Line(counts, seconds());
  if (terminal_) {
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    shown_ = true;
  } else if (!now) {
    WriteDiagnosticLine(line);
  }
}

void Progress::Clear() {
  if (terminal_ && shown_) {
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
  }
  shown_ = false;
}

}  // namespace quenzary::sweep
