// The state of a sweep's cases, counted from the listing of its records and
// the Slurm notes by ranges, is what reading every case's record and note
// gives; the table lists every case.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "quenzary/test_support.h"
#include "sweep.h"
#include "sweep_case.h"
#include "sweep_collect.h"
#include "sweep_paths.h"
#include "sweep_prepare.h"
#include "sweep_record.h"
#include "sweep_slurm.h"

namespace quenzary::sweep {
namespace {

// The tally case by case, as a file per case is looked up.
Tally CountCaseByCase(const Sweep& sweep) {
  Tally t;
  CaseResult r;
  const TaskNotes notes = TaskNotes::Load(sweep);
  for (std::int64_t k = 1; k <= sweep.cases(); ++k) {
    if (!ReadRecord(sweep.RecordPath(k), k, r))
      t.AddUnrecorded(notes.Find(k));
    else
      t.Add(r.status);
  }
  return t;
}

void ExpectSameTally(const Tally& got, const Tally& want, const char* what) {
  EXPECT_EQ(got.ok, want.ok) << what;
  EXPECT_EQ(got.refused, want.refused) << what;
  EXPECT_EQ(got.failed, want.failed) << what;
  EXPECT_EQ(got.unrun, want.unrun) << what;
  EXPECT_EQ(got.pending, want.pending) << what;
}

TEST(Tally, FromTheListingAndNoteRangesAsCaseByCase) {
  const fs::path dir = test::FreshDir("sweep-tally") / "s";
  SweepRequest request;
  request.module = "motorstage";
  request.sheets = {fs::path(QUENZARY_EXAMPLES_DIR) / "motorstage.txt"};
  request.sets = {"Kp=1:40:1"};
  ASSERT_TRUE(Prepare(request, dir));
  const Sweep sweep = Sweep::Open(dir);
  ASSERT_EQ(sweep.cases(), 40);
  // ok, refused and failed records; a torn one; names that are no record of this sweep.
  const struct {
    std::int64_t k;
    Status status;
  } records[] = {{1, Status::kOk}, {2, Status::kRefused}, {6, Status::kFailed}, {11, Status::kOk},
                 {13, Status::kOk}, {20, Status::kRefused}, {40, Status::kOk}};
  for (const auto& c : records) {
    CaseResult r = FailedCase(sweep, c.k, "why");
    r.status = c.status;
    ASSERT_TRUE(WriteRecord(sweep.RecordPath(c.k), r));
  }
  std::ofstream(sweep.RecordPath(12)) << "torn";
  for (const char* stray : {"7.tsv", "00041.tsv", "00003.tsv.tmp", "notes.txt"})
    std::ofstream(dir / kResultsDir / stray) << "x";
  // Notes of Slurm tasks that ended without their cases, overlapping, and
  // reaching past the last case.
  fs::create_directories(dir / kSlurmDir / "tasks");
  for (const char* range : {"5-14", "10-12", "30-60", "22-22", "bad"})
    std::ofstream(dir / kSlurmDir / "tasks" / range) << "task " << range << " ended\n";

  const Tally want = CountCaseByCase(sweep);
  ASSERT_GT(want.unrun, 0);
  ASSERT_GT(want.pending, 0);
  ExpectSameTally(CountRecords(sweep), want, "counted");
  ExpectSameTally(Collect(sweep), want, "collected");
  const std::string table = test::Slurp(dir / kTableFile);
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 1 + sweep.cases()) << "a header and a row per case";
}

}  // namespace
}  // namespace quenzary::sweep
