// Every example sheet is what `quenzary template` prints for its mode: the
// parameter tables hold the example values, and the files are their output
// (regenerate one with `quenzary template MODULE [--mode N] [--sheet2]`).
#include <gtest/gtest.h>

#include "quenzary/module.h"
#include "quenzary/test_support.h"

namespace quenzary {
namespace {

TEST(ExampleSheets, AreTheTemplatesOfTheirTables) {
  const fs::path examples = QUENZARY_EXAMPLES_DIR;
  for (const ModuleDescriptor& m : Modules())
    for (const ModeDescriptor& mode : m.modes) {
      if (mode.sheet) {
        EXPECT_EQ(test::Slurp(examples / mode.example), mode.sheet->Template())
            << mode.example << ": quenzary template " << m.name << " --mode " << mode.mode;
      }
      if (mode.sheet2) {
        EXPECT_EQ(test::Slurp(examples / mode.example2), mode.sheet2->Template())
            << mode.example2 << ": quenzary template " << m.name << " --mode " << mode.mode << " --sheet2";
      }
    }
}

}  // namespace
}  // namespace quenzary
