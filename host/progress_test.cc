// A run tells how far it has got: the share reported stays within 0 and 1,
// never goes back, and reaches the end; every module reports in its runs.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "quenzary/module.h"
#include "quenzary/progress.h"
#include "quenzary/test_support.h"
#include "commands/run_progress.h"

namespace quenzary {
namespace {

std::vector<double> reports;
void Record(double done) { reports.push_back(done); }

// Sets the recording sink for a test's lifetime.
struct Recording {
  Recording() {
    reports.clear();
    SetProgressSink(&Record);
  }
  ~Recording() { SetProgressSink(nullptr); }
};

TEST(Progress, ShareIsKeptWithinTheRunAndNeedsATotal) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double done, total;
    std::vector<double> expected;
  } cases[] = {{3, 4, {0.75}}, {5, 4, {1}}, {-1, 4, {0}}, {1, 0, {}}, {1, -2, {}}, {1, kNaN, {}}, {kNaN, 4, {0}}};
  for (const auto& c : cases) {
    Recording r;
    ReportProgress(c.done, c.total);
    EXPECT_EQ(reports, c.expected) << c.done << " of " << c.total;
  }
  reports.clear();
  ReportProgress(1, 2);  // no sink: nothing
  EXPECT_TRUE(reports.empty());
}

TEST(Progress, EveryModuleReportsItsExamplesFromStartToEnd) {
  const fs::path examples = QUENZARY_EXAMPLES_DIR;
  for (const ModuleDescriptor& m : Modules()) {
    bool reported = false;
    for (const ModeDescriptor& mode : m.modes) {
      const fs::path dir = test::FreshDir("progress-" + m.name + std::to_string(mode.mode));
      Recording r;
      ASSERT_EQ(m.run({examples / mode.example, mode.example2.empty() ? fs::path() : examples / mode.example2, dir,
                       mode.mode}),
                0)
          << m.name;
      const std::string what = m.name + " mode " + std::to_string(mode.mode);
      for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_TRUE(reports[i] >= 0 && reports[i] <= 1) << what << ": " << reports[i];
        if (i > 0) {
          EXPECT_GE(reports[i], reports[i - 1]) << what << ": report " << i;
        }
      }
      // The last report comes with the last of about a hundred strides at most.
      if (!reports.empty()) {
        EXPECT_GE(reports.back(), 0.99) << what;
      }
      reported = reported || !reports.empty();
    }
    EXPECT_TRUE(reported) << m.name << " reports no progress";
  }
}

// The terminal line comes only once a run has taken half a second, and is
// taken away at its end; the file holds the last share, and 1 at the end.
TEST(RunProgressDisplay, TerminalLineAfterHalfASecondAndFileToTheEnd) {
  const fs::path file = test::FreshDir("run-progress") / "progress.txt";
  testing::internal::CaptureStderr();
  std::string fileAtQuarter;
  {
    commands::RunProgress progress("stage", true, file);
    ReportProgress(1, 10);
    const std::string early = testing::internal::GetCapturedStderr();
    EXPECT_EQ(early, "") << "a short run draws nothing";
    testing::internal::CaptureStderr();
    std::this_thread::sleep_for(std::chrono::milliseconds(550));
    ReportProgress(1, 4);
    fileAtQuarter = test::Slurp(file);
    progress.Done();
  }
  const std::string drawn = testing::internal::GetCapturedStderr();
  EXPECT_EQ(fileAtQuarter, "0.250000\n");
  EXPECT_EQ(test::Slurp(file), "1.000000\n");
  // "stage: 25 %, 1 s, 2 s left" on a machine that keeps time.
  EXPECT_EQ(drawn.rfind("\rstage: 25 %, ", 0), 0u) << drawn;
  EXPECT_NE(drawn.find(" s left\033[K"), std::string::npos) << drawn;
  EXPECT_EQ(drawn.substr(drawn.size() - 4), "\r\033[K") << "the line is taken away";
  ReportProgress(1, 2);  // the display has gone: no sink is left behind
  EXPECT_EQ(test::Slurp(file), "1.000000\n");
}

}  // namespace
}  // namespace quenzary
