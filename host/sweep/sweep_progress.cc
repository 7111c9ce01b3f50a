#include "sweep_progress.h"

#include <cstdio>

#include "quenzary/platform_io.h"

namespace quenzary::sweep {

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
    if (c.done() < c.total) line += ", " + DurationText((c.total - c.done()) / rate) + " left";
  }
  return line;
}

void Progress::Show(const Counts& counts, bool now) {
  if (terminal_) {
    line_.Draw("sweep: " + Line(counts, seconds()), now);
    return;
  }
  // For a log: a line a minute.
  const auto t = std::chrono::steady_clock::now();
  if (now || t - last_ < std::chrono::seconds(60)) return;
  last_ = t;
  WriteDiagnosticLine("sweep: " + Line(counts, seconds()));
}

void Progress::Clear() { line_.End(); }

}  // namespace quenzary::sweep
