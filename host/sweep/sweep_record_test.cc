#include "sweep_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "quenzary/test_support.h"

namespace quenzary::sweep {
namespace {

using test::FreshDir;
using test::Slurp;

CaseResult Example() {
  CaseResult r;
  r.k = 17;
  r.values = {"0.3", "100"};
  r.status = Status::kOk;
  r.figures = {{"width_x", "L"}, {"contrast_x", "-"}};
  r.rows = {{"0.25", "nan"}, {"0.5", "0.9"}};
  return r;
}

TEST(Record, WrittenOnceReadBackWhole) {
  const fs::path dir = FreshDir("record");
  const CaseResult r = Example();
  ASSERT_TRUE(WriteRecord(dir / "00017.tsv", r));
  CaseResult back;
  ASSERT_TRUE(ReadRecord(dir / "00017.tsv", 17, back));
  EXPECT_EQ(RecordText(back), RecordText(r));
  EXPECT_FALSE(ReadRecord(dir / "00017.tsv", 18, back)) << "another case's record";

  CaseResult other = r;
  other.status = Status::kRefused;
  other.message = "IN_FM.txt: C9:\tz\nbad";
  EXPECT_FALSE(WriteRecord(dir / "00017.tsv", other)) << "a record is never replaced";
  ASSERT_TRUE(ReadRecord(dir / "00017.tsv", 17, back));
  EXPECT_EQ(back.status, Status::kOk);
  ASSERT_TRUE(WriteRecord(dir / "00018.tsv", (other.k = 18, other)));
  ASSERT_TRUE(ReadRecord(dir / "00018.tsv", 18, back));
  EXPECT_EQ(back.message, "IN_FM.txt: C9: z bad") << "tabs and line ends become blanks";
  EXPECT_EQ(fs::directory_iterator(dir) == fs::directory_iterator(), false);
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().extension(), ".tsv") << "no temporary file left: " << entry.path();
}

// A record names the version of the figures' definitions it follows; one
// of version 1 is written as before versions were recorded, and one
// without the line reads as version 1.
TEST(Record, TheVersionOfTheFigureDefinitions) {
  const fs::path dir = FreshDir("record-version");
  CaseResult r = Example();
  EXPECT_EQ(RecordText(r).find("definitions"), std::string::npos);
  CaseResult back;
  ASSERT_TRUE(ParseRecord(RecordText(r), 17, back));
  EXPECT_EQ(back.figureDefinitions, 1);
  r.figureDefinitions = 2;
  ASSERT_TRUE(WriteRecord(dir / "00017.tsv", r));
  ASSERT_TRUE(ReadRecord(dir / "00017.tsv", 17, back));
  EXPECT_EQ(back.figureDefinitions, 2);
  EXPECT_EQ(RecordText(back), RecordText(r));
  // Replaced in one step when its figures are computed again.
  r.rows[0][0] = "0.75";
  ReplaceRecord(dir / "00017.tsv", r);
  ASSERT_TRUE(ReadRecord(dir / "00017.tsv", 17, back));
  EXPECT_EQ(back.rows[0][0], "0.75");
}

TEST(Record, AnIncompleteOrAlteredRecordIsNoneAndMakesWayForTheCase) {
  const fs::path dir = FreshDir("record-broken");
  const std::string whole = RecordText(Example());
  std::string altered = whole;
  altered[altered.find("0.25")] = '1';
  for (const std::string& text : {whole.substr(0, whole.size() / 2), whole.substr(0, whole.size() - 1),
                                  std::string(), altered}) {
    std::ofstream(dir / "00017.tsv", std::ios::binary) << text;
    CaseResult r;
    EXPECT_FALSE(ReadRecord(dir / "00017.tsv", 17, r));
    bool removed = false;
    EXPECT_FALSE(IsRecorded(dir / "00017.tsv", 17, &removed));
    EXPECT_TRUE(removed);
    EXPECT_FALSE(fs::exists(dir / "00017.tsv"));
  }
  EXPECT_TRUE(WriteRecord(dir / "00017.tsv", Example()));
  EXPECT_TRUE(IsRecorded(dir / "00017.tsv", 17));
  EXPECT_EQ(Slurp(dir / "00017.tsv"), whole);
}

TEST(FigureText, FifteenDigitsAndTheNonFinite) {
  EXPECT_EQ(FigureText(0.1 + 0.2), "0.3");
  EXPECT_EQ(FigureText(0.059630999999999997), "0.059631");
  EXPECT_EQ(FigureText(1.0 / 3), "0.333333333333333");
  EXPECT_EQ(FigureText(-2.5e-300), "-2.5e-300");
  EXPECT_EQ(FigureText(std::nan("")), "nan");
  EXPECT_EQ(FigureText(-INFINITY), "-inf");
}

}  // namespace
}  // namespace quenzary::sweep
