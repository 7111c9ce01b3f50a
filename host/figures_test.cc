// The key figures each module documents are the ones it produces: every
// example of every module and mode is run, and every figure it gives must
// be documented with the same unit; every documented figure must come out
// of some example of its module, or, for a module with images, of the
// process window of a focus sweep (`quenzary window`).
#include <gtest/gtest.h>

#include <set>

#include "quenzary/entry.h"
#include "quenzary/module.h"
#include "quenzary/test_support.h"
#include "window/window_report.h"

namespace quenzary {
namespace {

TEST(FigureDocumentation, MatchesNamesListsAndFamilies) {
  const std::vector<FigureInfo> table = {{"merit_first, merit_last", "L", ""},
                                         {"rms_radius_wN", "L", ""},
                                         {"1/R(v), D(v)", "1/L, L", ""}};
  const struct {
    const char* name;
    const char* unit;
  } cases[] = {{"merit_first", "L"}, {"merit_last", "L"}, {"rms_radius_w12", "L"}, {"1/R(3)", "1/L"},
               {"D(2)", "L"},        {"rms_radius_w", ""},  {"merit", ""},          {"D()", ""},
               {"rms_radius_w1x", ""}};
  for (const auto& c : cases) EXPECT_EQ(DocumentedUnit(table, c.name), c.unit) << c.name;
  EXPECT_EQ(FigureOf(table, "D(1)", 2.5).unit, "L");
  EXPECT_THROW(FigureOf(table, "merit", 1), std::logic_error);
}

TEST(FigureDocumentation, EveryExampleProducesWhatItsModuleDocuments) {
  const fs::path examples = QUENZARY_EXAMPLES_DIR;
  for (const ModuleDescriptor& m : Modules()) {
    if (!m.figures) continue;
    std::set<std::string> produced;  // documented entries some example produced
    for (const ModeDescriptor& mode : m.modes) {
      const fs::path dir = test::FreshDir("figures-" + m.name + std::to_string(mode.mode));
      ASSERT_EQ(m.run({examples / mode.example, mode.example2.empty() ? fs::path() : examples / mode.example2, dir,
                       mode.mode}),
                0)
          << m.name;
      for (const KeyFigure& f : m.figures(dir, mode.mode, SettingsOf(m))) {
        EXPECT_EQ(DocumentedUnit(m.figureInfo, f.name), f.unit) << m.name << " mode " << mode.mode << ": " << f.name;
        for (const FigureInfo& info : m.figureInfo)
          if (DocumentedUnit({info}, f.name) == f.unit) produced.insert(info.name);
      }
    }
    if (!m.image.focus.empty())
      for (const KeyFigure& f :
           window::WindowFigures(window::WindowResult{{}, "z [L]", "L", {}}, window::WindowGroup{}, window::WindowSettings{})) {
        EXPECT_EQ(DocumentedUnit(m.figureInfo, f.name), f.unit) << m.name << " window: " << f.name;
        for (const FigureInfo& info : m.figureInfo)
          if (DocumentedUnit({info}, f.name) == f.unit) produced.insert(info.name);
      }
    for (const FigureInfo& info : m.figureInfo) {
      // A name in parentheses is a note on the figures that follow it, not a figure.
      if (info.name.front() == '(') continue;
      EXPECT_TRUE(produced.count(info.name)) << m.name << ": " << info.name << " is documented but never produced";
    }
  }
}

}  // namespace
}  // namespace quenzary
