#include "quenzary/progress.h"

#include <atomic>

namespace quenzary {

namespace {
std::atomic<ProgressSink> sink{nullptr};
}  // namespace

ProgressSink SetProgressSink(ProgressSink s) noexcept { return sink.exchange(s); }

void ReportProgress(double done, double total) noexcept {
  const ProgressSink s = sink.load(std::memory_order_relaxed);
  if (!s || !(total > 0)) return;
  const double share = done / total;
  s(share > 1 ? 1 : share > 0 ? share : 0);
}

}  // namespace quenzary
