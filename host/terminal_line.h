// A line of progress on a terminal's standard error, redrawn in place, and
// the durations it shows.
#pragma once

#include <chrono>
#include <string>

namespace quenzary {

// "12 s" up to 100 s, then "5 min" up to 100 minutes, then "1.5 h".
std::string DurationText(double seconds);

class TerminalLine {
 public:
  // Redrawn at most every `interval` seconds.
  explicit TerminalLine(double interval) : interval_(interval) {}
  // Whether a Draw now would be shown: never drawn yet, or the interval is over.
  bool Due() const;
  // Shows `text` in place of the line before, when it is due or `now`.
  void Draw(const std::string& text, bool now = false);
  // Takes the line away, leaving the cursor where it started.
  void Clear();
  // Ends the line, so that what follows starts a line of its own and the
  // last state stays in view.
  void End();
  bool shown() const { return shown_; }

 private:
  double interval_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace quenzary
