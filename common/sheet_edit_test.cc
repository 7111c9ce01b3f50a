#include "quenzary/sheet_edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include "quenzary/sheet.h"

namespace quenzary {
namespace {

struct EditCase {
  const char* name;
  std::string before;
  int row, column;
  std::string after;
};

TEST(SetCell, ReplacesOneCellAndKeepsEveryOtherByte) {
  const EditCase cases[] = {
      {"crlf", "t\r\nKp\tgain\t100\r\nKv\tgain\t0.4\r\n", 1, 2, "t\r\nKp\tgain\tX\r\nKv\tgain\t0.4\r\n"},
      {"lf", "t\nKp\tgain\t100\nKv\tgain\t0.4\n", 2, 2, "t\nKp\tgain\t100\nKv\tgain\tX\n"},
      {"cr alone", "t\rKp\tgain\t100\r", 1, 2, "t\rKp\tgain\tX\r"},
      {"first cell", "a\tb\r\n", 0, 0, "X\tb\r\n"},
      {"middle cell", "a\tb\tc\r\n", 0, 1, "a\tX\tc\r\n"},
      {"quoted cell loses its quotes", "a\t\"1.5\"\r\n", 0, 1, "a\tX\r\n"},
      {"empty cell", "a\t\tc\n", 0, 1, "a\tX\tc\n"},
      {"short line gets empty cells", "a\r\nb\r\n", 0, 3, "a\t\t\tX\r\nb\r\n"},
      {"short sheet gets empty lines in its style", "a\n", 2, 1, "a\n\n\tX\n"},
      {"crlf sheet extended in crlf", "a\r\n", 2, 0, "a\r\n\r\nX\r\n"},
      {"cr sheet extended in cr", "a\r", 1, 1, "a\r\tX\r"},
      {"last line without line end stays without", "a\r\nb\tc", 1, 1, "a\r\nb\tX"},
      {"row after a last line without line end", "a", 2, 0, "a\r\n\r\nX"},
      {"empty sheet", "", 1, 2, "\r\n\t\tX\r\n"},
      {"stray cr inside a cell of an lf sheet", "a\t1.\r5\r\n", 0, 1, "a\tX\r\n"},
      {"blank row", "a\r\n\r\nc\r\n", 1, 2, "a\r\n\t\tX\r\nc\r\n"},
      {"shift-jis bytes beside", "\x8e\x9e\x8a\xd4\t1\r\n", 0, 1, "\x8e\x9e\x8a\xd4\tX\r\n"},
  };
  for (const EditCase& c : cases) {
    std::string text = c.before;
    SetCell(text, c.row, c.column, "X");
    EXPECT_EQ(text, c.after) << c.name;
  }
}

TEST(SetCell, TheReaderFindsTheValueAndEveryOtherCellAsBefore) {
  const SheetGeometry g{32, 12, 6};
  const std::string sheets[] = {"t\r\nA\tx\t1\r\nB\tx\t\"2\"\r\n\r\nC\t\t3", "a\tb\nc\n", "a\rb\tc\r", ""};
  for (const std::string& before : sheets) {
    for (int row = 0; row < 5; ++row) {
      for (int column = 0; column < 4; ++column) {
        std::string after = before;
        SetCell(after, row, column, "2.5");
        SheetGrid a(g), b(g);
        SheetReadError error;
        ASSERT_TRUE(ParseSheet(before, a, error));
        ASSERT_TRUE(ParseSheet(after, b, error));
        for (int r = 0; r < g.rows; ++r)
          for (int k = 0; k < g.columns; ++k)
            EXPECT_EQ(b.Text(r, k), r == row && k == column ? "2.5" : a.Text(r, k))
                << "sheet \"" << before << "\", set (" << row << ", " << column << "), cell (" << r << ", " << k << ")";
      }
    }
  }
}

TEST(FormatCellValue, ShortestTextThatReadsBackExactly) {
  struct {
    double value;
    CellKind kind;
    const char* text;
  } cases[] = {
      {0.1, CellKind::kReal, "0.1"},          {0.1 + 0.2, CellKind::kReal, "0.30000000000000004"},
      {100, CellKind::kReal, "100"},          {-2.5e-7, CellKind::kReal, "-2.5e-07"},
      {1e300, CellKind::kReal, "1e+300"},     {3000, CellKind::kInt, "3000"},
      {-7, CellKind::kInt, "-7"},             {0, CellKind::kInt, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatCellValue(c.value, c.kind), c.text) << c.value;

  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    double value;
    do {
      const std::uint64_t bits = random();
      std::memcpy(&value, &bits, sizeof value);
    } while (!std::isfinite(value));
    const std::string text = FormatCellValue(value, CellKind::kReal);
    ASSERT_EQ(ParseReal(text), value) << text;
    ASSERT_LE(text.size(), 24u);
  }
}

TEST(FormatCellValue, AWholeNumberCellRefusesOtherValues) {
  for (double value : {2.5, 1e10, -1e10, std::nan("")})
    EXPECT_THROW(FormatCellValue(value, CellKind::kInt), std::invalid_argument) << value;
}

}  // namespace
}  // namespace quenzary
