// Sweeps defined on the real modules: parameters by name and cell, the
// product of --set, cases files, random draws, and what preparing a
// directory refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "quenzary/test_support.h"
#include "sweep.h"
#include "sweep_case.h"
#include "sweep_cases.h"
#include "sweep_error.h"
#include "sweep_parameter.h"
#include "sweep_prepare.h"
#include "sweep_record.h"
#include "sweep_versions.h"

namespace quenzary::sweep {
namespace {

using test::FreshDir;
using test::Slurp;

fs::path Example(const char* name) { return fs::path(QUENZARY_EXAMPLES_DIR) / name; }

SweepRequest Motor(std::vector<std::string> sets = {}) {
  SweepRequest r;
  r.module = "motorstage";
  r.sheets = {Example("motorstage.txt")};
  r.sets = std::move(sets);
  return r;
}

// The values of every case of the sweep prepared in `dir`.
std::vector<std::vector<double>> AllCases(const fs::path& dir) {
  const Sweep sweep = Sweep::Open(dir);
  std::vector<std::vector<double>> all;
  std::vector<double> values;
  for (std::int64_t k = 1; k <= sweep.cases(); ++k) {
    CaseValues(sweep, k, values);
    all.push_back(values);
  }
  return all;
}

// What preparing `dir` for `r` refuses; the directory stays as it was.
std::string Refusal(const SweepRequest& r, const fs::path& dir) {
  const bool before = fs::exists(dir / kDefinitionFile);
  const std::string definition = before ? Slurp(dir / kDefinitionFile) : "";
  try {
    Prepare(r, dir);
  } catch (const SweepError& e) {
    EXPECT_EQ(fs::exists(dir / kDefinitionFile), before);
    if (before) {
      EXPECT_EQ(Slurp(dir / kDefinitionFile), definition);
    }
    return e.what();
  }
  return "(taken)";
}

TEST(FindParameter, ByNameSpeltGreekOrCell) {
  const ModeDescriptor& motor = FindModule("motorstage")->modes[0];
  const ModeDescriptor& projection = FindModule("projection")->modes[0];
  const ModeDescriptor& lens2 = FindModule("lensdesign")->modes[1];
  const struct {
    const ModeDescriptor* mode;
    const char* name;
    int sheet, row, column;
    CellKind kind;
    const char* key;
    const char* header;
  } cases[] = {
      {&motor, "Kp", 0, 7, 2, CellKind::kReal, "Kp", "Kp [A/mm]"},
      {&motor, "C9", 0, 8, 2, CellKind::kReal, "Kv", "Kv [A/(mm/s)]"},
      {&motor, "c15", 0, 14, 2, CellKind::kInt, "P", "P [steps]"},
      {&projection, "σ", 0, 5, 2, CellKind::kReal, "σ", "σ"},
      {&projection, "sigma", 0, 5, 2, CellKind::kReal, "σ", "σ"},
      {&projection, "Delta", 0, 2, 2, CellKind::kReal, "Δ", "Δ [L]"},
      {&projection, "E17", 0, 16, 4, CellKind::kReal, "E17", "E17 x2 [samples]"},
      {&lens2, "B19", 0, 18, 1, CellKind::kReal, "B19", "B19 1/R [1/L]"},
      {&lens2, "rayCount", 1, 4, 2, CellKind::kInt, "IN_FM2.txt:rayCount", "IN_FM2.txt:rayCount"},
      {&lens2, "IN_FM2.txt:C4", 1, 3, 2, CellKind::kReal, "IN_FM2.txt:fdIncrement", "IN_FM2.txt:fdIncrement [unit of the parameter]"},
  };
  for (const auto& c : cases) {
    const Parameter p = FindParameter(*c.mode, c.name);
    EXPECT_EQ(p.sheet, c.sheet) << c.name;
    EXPECT_EQ(p.row, c.row) << c.name;
    EXPECT_EQ(p.column, c.column) << c.name;
    EXPECT_EQ(p.kind, c.kind) << c.name;
    EXPECT_EQ(p.key, c.key) << c.name;
    EXPECT_EQ(p.header, c.header) << c.name;
    EXPECT_EQ(FindParameter(*c.mode, p.key).key, p.key) << "the key finds the parameter again";
  }
  const struct {
    const ModeDescriptor* mode;
    const char* name;
    const char* says;
  } refused[] = {
      {&motor, "Kq", "no parameter 'Kq'"},   {&motor, "A1", "no parameter 'A1'"},
      {&motor, "C99", "no parameter"},       {&projection, "E2000", "lies beyond"},
      {&lens2, "F19", "holds text"},         {&motor, "IN_FM2.txt:Kp", "no parameter"},
  };
  for (const auto& c : refused) {
    try {
      FindParameter(*c.mode, c.name);
      ADD_FAILURE() << c.name << " was found";
    } catch (const SweepError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(CountCases, TheTrueCountOrNonePastTheLimit) {
  const struct {
    std::vector<std::int64_t> factors;
    std::int64_t count;
    const char* text;
  } cases[] = {
      {{}, 1, "1"},
      {{3, 0}, 0, "0"},
      {{1000000, 1000000}, 1000000000000, "1000000000000"},
      {{1000000, 1000001}, -1, "1000001000000"},
      {{1000000000000, 1000000000000}, -1, "1000000000000000000000000"},
      {{INT64_MAX, INT64_MAX, 10}, -1, "850705917302346158473969077842325012490"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountCases(c.factors), c.count) << c.text;
    EXPECT_EQ(CountText(c.factors), c.text);
  }
}

TEST(CaseValues, TheProductOfTheSetsTheLastFastest) {
  const fs::path dir = FreshDir("sweep-product") / "s";
  ASSERT_TRUE(Prepare(Motor({"Kp=1,2", "Kv=0.1:0.3:0.1", "P=10"}), dir));
  EXPECT_EQ(AllCases(dir), (std::vector<std::vector<double>>{{1, 0.1, 10},
                                                              {1, 0.2, 10},
                                                              {1, 0.3, 10},
                                                              {2, 0.1, 10},
                                                              {2, 0.2, 10},
                                                              {2, 0.3, 10}}));
}

TEST(CaseValues, TheRecordsOfACasesFileAsAFactor) {
  const fs::path dir = FreshDir("sweep-cases");
  std::ofstream(dir / "cases.csv", std::ios::binary)
      << "Kv ,C8\r\n0.1,100\r\n\r\n\"0.2\",\"1e2\"\r\n 0.3 ,150\r\n";
  SweepRequest r = Motor({"h=0.0001,0.0002"});
  r.casesFile = dir / "cases.csv";
  ASSERT_TRUE(Prepare(r, dir / "s"));
  const Sweep sweep = Sweep::Open(dir / "s");
  ASSERT_EQ(sweep.columns().size(), 3u);
  EXPECT_EQ(sweep.columns()[1].key, "Kv");
  EXPECT_EQ(sweep.columns()[2].key, "Kp");
  EXPECT_EQ(AllCases(dir / "s"), (std::vector<std::vector<double>>{{0.0001, 0.1, 100},
                                                                    {0.0001, 0.2, 100},
                                                                    {0.0001, 0.3, 150},
                                                                    {0.0002, 0.1, 100},
                                                                    {0.0002, 0.2, 100},
                                                                    {0.0002, 0.3, 150}}));
}

TEST(Define, RefusesAMalformedCasesFileNamingTheLine) {
  const fs::path dir = FreshDir("sweep-bad-cases");
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"Kp,Kv\n1,2\n3\n", "line 3: 1 fields; the header names 2"},
      {"Kp,Kv\n1,2\n3,x\n", "line 3, column 2: 'x' is no number"},
      {"Kp,Kq\n1,2\n", "line 1: no parameter 'Kq'"},
      {"Kp,C8\n1,2\n", "Kp is varied twice"},
      {"Kp\n1\n\"2\n", "line 3: a quoted field is not closed"},
      {"Kp,Kv\n", "no cases below the header"},
      {"", "the file is empty"},
      {"N\n100\n1.5\n", "line 3: N is a whole number; it cannot be 1.5"},
  };
  for (const auto& c : cases) {
    std::ofstream(dir / "cases.csv", std::ios::binary) << c.text;
    SweepRequest r = Motor();
    r.casesFile = dir / "cases.csv";
    const std::string refusal = Refusal(r, dir / "s");
    EXPECT_NE(refusal.find(c.says), std::string::npos) << c.text << " -> " << refusal;
  }
}

TEST(CaseValues, RandomDrawsComeFromTheSeedAndTheCaseAlone) {
  const fs::path root = FreshDir("sweep-random");
  SweepRequest r = Motor({"m=5,6"});
  r.random = 40;
  r.seed = 7;
  r.vary = {"Kp=±10", "Kv=normal(0.4,0.01)", "F=uniform(900,1100)"};
  ASSERT_TRUE(Prepare(r, root / "a"));
  const auto all = AllCases(root / "a");
  ASSERT_EQ(all.size(), 80u);
  // Case k made on its own, in another order, in another directory: the same.
  const Sweep sweep = Sweep::Open(root / "a");
  std::vector<double> values;
  for (std::int64_t k = sweep.cases(); k >= 1; k -= 7) {
    CaseValues(sweep, k, values);
    EXPECT_EQ(values, all[k - 1]) << k;
  }
  ASSERT_TRUE(Prepare(r, root / "b"));
  EXPECT_EQ(AllCases(root / "b"), all);
  double sum = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i][0], i < 40 ? 5 : 6);
    EXPECT_GE(all[i][1], 90);
    EXPECT_LE(all[i][1], 110);
    EXPECT_GE(all[i][3], 900);
    EXPECT_LE(all[i][3], 1100);
    sum += all[i][2];
    // The same draws at each value of the set.
    if (i >= 40) {
      EXPECT_EQ(std::vector<double>(all[i].begin() + 1, all[i].end()),
                std::vector<double>(all[i - 40].begin() + 1, all[i - 40].end()));
    }
  }
  EXPECT_NEAR(sum / 80, 0.4, 0.01);
  r.seed = 8;
  ASSERT_TRUE(Prepare(r, root / "c"));
  EXPECT_NE(AllCases(root / "c"), all);
}

TEST(Define, RefusesBadSweepsBeforeWritingAnything) {
  const fs::path root = FreshDir("sweep-refusals");
  std::string template_ = Slurp(Example("motorstage.txt"));
  const std::size_t p = template_.find("\n", template_.find("print interval"));
  std::string refused = template_;
  refused.replace(template_.rfind('\t', p) + 1, p - template_.rfind('\t', p) - 2, "0");
  std::ofstream(root / "refused.txt", std::ios::binary) << refused;

  auto with = [](std::function<void(SweepRequest&)> change) {
    SweepRequest r = Motor({"Kp=1,2"});
    change(r);
    return r;
  };
  const struct {
    SweepRequest request;
    const char* says;
  } cases[] = {
      {Motor({"Kq=1"}), "--set Kq=1: no parameter 'Kq'"},
      {Motor({"Kp=0:1:0"}), "step of a range cannot be 0"},
      {Motor({"Kp=1:0:1"}), "wrong sign"},
      {Motor({"N=100,150.5"}), "N is a whole number; it cannot be 150.5"},
      {Motor({"Kp"}), "give NAME=VALUES"},
      {Motor({"Kp=1", "C8=2"}), "Kp is varied twice"},
      {Motor({"Kp=1:20000:1"}), "the sweep has 20000 cases, more than 10000; give --yes"},
      {with([&](SweepRequest& r) { r.sheets = {root / "refused.txt"}; }),
       "the base sheet is refused: " },
      {with([](SweepRequest& r) { r.settings = {{"threshold", "0.3"}}; }), "--threshold: motorstage has no such setting"},
      {with([](SweepRequest& r) { r.settings = {{"settling-band", "0:1:0"}}; }), "step of a range cannot be 0"},
      {with([](SweepRequest& r) { r.vary = {"Kv=±1"}; }), "--vary: give the number of draws with --random COUNT"},
      {with([](SweepRequest& r) { r.random = 5; }), "--random: name what varies with --vary"},
      {with([](SweepRequest& r) { r.random = 5, r.vary = {"N=±1"}; }), "N is a whole number; random draws are not"},
      {with([](SweepRequest& r) { r.random = 5, r.vary = {"Kp=±1"}; }), "Kp is varied twice"},
      {with([](SweepRequest& r) { r.random = 5, r.vary = {"Kv=lognormal(1,2)"}; }), "a distribution is"},
      {with([](SweepRequest& r) { r.mode = 2; }), "motorstage has no mode 2"},
      {with([](SweepRequest& r) { r.sheets.push_back(Example("motorstage.txt")); }), "reads one sheet; 2 given"},
      {with([&](SweepRequest& r) { r.sheets = {root / "none.txt"}; }), "cannot open the base sheet"},
  };
  for (const auto& c : cases) {
    const std::string refusal = Refusal(c.request, root / "s");
    EXPECT_NE(refusal.find(c.says), std::string::npos) << c.says << " -> " << refusal;
  }
  EXPECT_NE(Refusal(with([&](SweepRequest& r) { r.sheets = {root / "refused.txt"}; }), root / "s")
                .find("C15: P: print interval is 0"),
            std::string::npos);
  SweepRequest yes = Motor({"Kp=1:20000:1"});
  yes.yes = true;
  EXPECT_EQ(Define(yes).cases, 20000);
}

TEST(Prepare, TheSameSweepResumesAnotherIsRefusedSayingHowItDiffers) {
  const fs::path root = FreshDir("sweep-again");
  const fs::path dir = root / "s";
  SweepRequest r = Motor({"Kp=1,2", "Kv=0.4"});
  r.settings = {{"settling-band", "0.01,0.02"}};
  ASSERT_TRUE(Prepare(r, dir));
  const std::string definition = Slurp(dir / kDefinitionFile);
  // The same sweep spelt otherwise: by cell, with other number texts.
  SweepRequest same = Motor({"C8=1.0,2", "Kv=0.40"});
  same.settings = {{"settling-band", "1e-2,0.02"}};
  EXPECT_FALSE(Prepare(same, dir));

  const struct {
    SweepRequest request;
    const char* says;
  } cases[] = {
      {Motor({"Kp=1,3", "Kv=0.4"}), "--set Kp=1,2 in DIR; --set Kp=1,3 given"},
      {Motor({"Kv=0.4", "Kp=1,2"}), "--set Kp=1,2 in DIR; --set Kv=0.4 given\n  --set Kv=0.4 in DIR; --set Kp=1,2 given"},
      {Motor({"Kp=1,2"}), "--set Kv=0.4 in DIR; none given"},
  };
  for (const auto& c : cases) {
    SweepRequest request = c.request;
    request.settings = r.settings;
    const std::string refusal = Refusal(request, dir);
    EXPECT_NE(refusal.find("holds another sweep"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(c.says), std::string::npos) << c.says << " -> " << refusal;
  }
  SweepRequest keep = r;
  keep.keep = Keep::kAll;
  EXPECT_NE(Refusal(keep, dir).find("--keep failed in DIR; --keep all given"), std::string::npos);
  SweepRequest settings = r;
  settings.settings = {};
  EXPECT_NE(Refusal(settings, dir).find("--settling-band=0.01,0.02 in DIR; none given"), std::string::npos);
  SweepRequest sheet = r;
  std::ofstream(root / "other.txt", std::ios::binary) << Slurp(Example("motorstage.txt")) << "\r\n";
  sheet.sheets = {root / "other.txt"};
  EXPECT_NE(Refusal(sheet, dir).find("base sheet IN_FM.txt (fingerprint"), std::string::npos);
  EXPECT_EQ(Slurp(dir / kDefinitionFile), definition);

  fs::create_directories(root / "busy");
  std::ofstream(root / "busy" / "file") << "x";
  EXPECT_NE(Refusal(r, root / "busy").find("exists and holds no sweep"), std::string::npos);
}

// Runs `k` of the sweep in `dir` and comes back to the current directory.
CaseResult RunOne(const fs::path& dir, std::int64_t k) {
  const fs::path here = fs::current_path();
  const Sweep sweep = Sweep::Open(dir);
  CaseRunner runner(sweep);
  Status status;
  EXPECT_TRUE(runner.RunAndRecord(k, &status));
  fs::current_path(here);
  CaseResult r;
  EXPECT_TRUE(ReadRecord(sweep.RecordPath(k), k, r));
  EXPECT_EQ(r.status, status);
  return r;
}

TEST(CaseRunner, EachCaseInItsOwnDirectoryFromTheBaseSheet) {
  const fs::path dir = FreshDir("sweep-run") / "s";
  SweepRequest r = Motor({"P=0,10", "N=300"});
  r.keep = Keep::kAll;
  r.settings = {{"settling-band", "0.01,0.02"}};
  ASSERT_TRUE(Prepare(r, dir));

  const CaseResult refused = RunOne(dir, 1);
  EXPECT_EQ(refused.status, Status::kRefused);
  EXPECT_EQ(refused.message, "IN_FM.txt: C15: P: print interval is 0; it must be a whole number of steps other than 0");
  EXPECT_TRUE(refused.rows.empty());

  const CaseResult ok = RunOne(dir, 2);
  EXPECT_EQ(ok.status, Status::kOk);
  EXPECT_EQ(ok.values, (std::vector<std::string>{"10", "300"}));
  ASSERT_EQ(ok.rows.size(), 2u);  // one per settling band
  EXPECT_EQ(ok.figures.front(), (std::pair<std::string, std::string>{"settling_time", "s"}));
  // The band the figures used, in its own column.
  std::size_t band = 0;
  while (band < ok.figures.size() && ok.figures[band].first != "settling_band") ++band;
  ASSERT_LT(band, ok.figures.size());
  EXPECT_EQ(ok.rows[0][band], "0.01");
  EXPECT_EQ(ok.rows[1][band], "0.02");
  // The case's sheet is the base sheet with its two cells changed, nothing else.
  std::string expected = Slurp(Example("motorstage.txt"));
  expected.replace(expected.find("\t3000\r\n"), 7, "\t300\r\n");
  expected.replace(expected.find("\t10\r\n", expected.find("print interval")), 5, "\t10\r\n");
  EXPECT_EQ(Slurp(dir / "cases" / "00002" / "IN_FM.txt"), expected);
  EXPECT_TRUE(fs::exists(dir / "cases" / "00002" / "OUT_M.xls"));
  EXPECT_FALSE(fs::exists(dir / "cases" / "00001" / "OUT_M.xls"));

  // Recorded once: a second run of the case leaves the record as it was.
  const std::string record = Slurp(dir / "results" / "00002.tsv");
  const fs::path here = fs::current_path();
  const Sweep sweep = Sweep::Open(dir);
  CaseRunner again(sweep);
  EXPECT_FALSE(again.RunAndRecord(2));
  fs::current_path(here);
  EXPECT_EQ(Slurp(dir / "results" / "00002.tsv"), record);
}

// The sweep in `dir` as a quenzary before versions wrote it: sweep.def and
// records without a version, case 2's gain margin the old +infinity.
void Age(const fs::path& dir) {
  const Sweep sweep = Sweep::Open(dir);
  Definition d = sweep.definition();
  d.figures = 1;
  std::ofstream(dir / kDefinitionFile, std::ios::binary) << d.Text();
  for (std::int64_t k = 1; k <= sweep.cases(); ++k) {
    CaseResult r;
    ASSERT_TRUE(ReadRecord(sweep.RecordPath(k), k, r));
    r.figureDefinitions = 1;
    for (std::size_t f = 0; f < r.figures.size(); ++f)
      if (r.figures[f].first == "gain_margin" && k == 2) r.rows[0][f] = "inf";
    ReplaceRecord(sweep.RecordPath(k), r);
  }
}

std::string GainMargin(const Sweep& sweep, std::int64_t k) {
  CaseResult r;
  EXPECT_TRUE(ReadRecord(sweep.RecordPath(k), k, r));
  for (std::size_t f = 0; f < r.figures.size(); ++f)
    if (r.figures[f].first == "gain_margin") return r.rows[0][f] + " (version " + std::to_string(r.figureDefinitions) + ")";
  return "none";
}

// A sweep recorded under other definitions of the figures is not continued
// into the same table: brought up to date from its kept cases, or refused,
// changing nothing, when a case kept no directory.
TEST(FigureDefinitions, OldRecordsAreComputedAgainFromTheKeptCasesOrRefused) {
  const fs::path dir = FreshDir("sweep-versions") / "s";
  SweepRequest r = Motor({"Kp=100,1000000", "N=300"});
  r.keep = Keep::kAll;
  ASSERT_TRUE(Prepare(r, dir));
  EXPECT_EQ(Sweep::Open(dir).definition().figures, 2);
  RunOne(dir, 1);
  RunOne(dir, 2);
  EXPECT_EQ(GainMargin(Sweep::Open(dir), 2), "nan (version 2)");  // unstable
  EXPECT_EQ(FigureDefinitionsNote(Sweep::Open(dir)), "");

  Age(dir);
  {
    const Sweep old = Sweep::Open(dir);
    EXPECT_NE(FigureDefinitionsNote(old).find("version 1, this quenzary computes version 2"), std::string::npos)
        << FigureDefinitionsNote(old);
    EXPECT_THROW(RefuseOtherFigureDefinitions(old), SweepError);
    EXPECT_EQ(GainMargin(old, 2), "inf (version 1)");
    const std::string before = GainMargin(old, 1);
    EXPECT_EQ(UpdateFigureDefinitions(old), 2);
    EXPECT_EQ(GainMargin(old, 2), "nan (version 2)");
    EXPECT_EQ(GainMargin(old, 1), before.substr(0, before.find(' ')) + " (version 2)");
  }
  EXPECT_EQ(Sweep::Open(dir).definition().figures, 2);
  EXPECT_EQ(FigureDefinitionsNote(Sweep::Open(dir)), "");
  // Resumed with the same arguments: the same sweep, whatever its version.
  EXPECT_FALSE(Prepare(r, dir));

  Age(dir);
  fs::remove_all(dir / "cases" / "00001");
  const std::string definition = Slurp(dir / kDefinitionFile), record = Slurp(dir / "results" / "00002.tsv");
  try {
    UpdateFigureDefinitions(Sweep::Open(dir));
    ADD_FAILURE() << "no refusal";
  } catch (const SweepError& e) {
    EXPECT_NE(std::string(e.what()).find("1 ok case kept no directory"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Slurp(dir / kDefinitionFile), definition);
  EXPECT_EQ(Slurp(dir / "results" / "00002.tsv"), record);
}

}  // namespace
}  // namespace quenzary::sweep
