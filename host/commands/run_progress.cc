#include "run_progress.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "quenzary/platform_io.h"
#include "quenzary/progress.h"
#include "terminal_line.h"

namespace quenzary::commands {

namespace {

// One run at a time reports (the module entries serialise their runs).
RunProgress* current = nullptr;

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

RunProgress::RunProgress(std::string label, bool terminal, const std::filesystem::path& file)
    : label_(std::move(label)), terminal_(terminal), started_(Seconds()) {
  if (!file.empty()) {
    fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The run goes on without it: the progress is not a result.
    if (fd_ < 0) WriteDiagnosticLine(file.string() + ": cannot write the progress there: " + std::strerror(errno));
  }
  if (!terminal_ && fd_ < 0) return;
  current = this;
  SetProgressSink(&RunProgress::Report);
}

RunProgress::~RunProgress() {
  if (current == this) {
    SetProgressSink(nullptr);
    current = nullptr;
  }
  line_.Clear();
  if (fd_ >= 0) ::close(fd_);
}

void RunProgress::Done() { Show(1); }

void RunProgress::Report(double done) {
  if (current) current->Show(done);
}

void RunProgress::Show(double done) {
  const double now = Seconds();
  // The file as a fixed-width line rewritten in place, so that a reader
  // never sees half a number; at most a hundred writes a second.
  if (fd_ >= 0 && (done == 1 || lastWritten_ < 0 || now - lastWrite_ >= 0.01)) {
    char line[16];
    const int n = std::snprintf(line, sizeof line, "%.6f\n", done);
    if (::pwrite(fd_, line, n, 0) == n) {
      lastWritten_ = done;
      lastWrite_ = now;
    }
  }
  // The terminal line from half a second on, redrawn ten times a second.
  if (terminal_ && done < 1 && now - started_ >= 0.5 && line_.Due()) {
    const double elapsed = now - started_;
    std::string line = label_ + ": " + std::to_string(static_cast<int>(done * 100)) + " %, " + DurationText(elapsed);
    if (done > 0.01) line += ", " + DurationText(elapsed * (1 - done) / done) + " left";
    line_.Draw(line);
  }
}

}  // namespace quenzary::commands
