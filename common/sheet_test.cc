#include "quenzary/sheet.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "quenzary/entry.h"
#include "quenzary/test_support.h"

namespace quenzary {
namespace {

// The geometries of three modules: the stages', the projection's and the proximity's.
constexpr SheetGeometry kStageSheet{200, 100, 10};
constexpr SheetGeometry kProjectionSheet{100, 1015, 10};
constexpr SheetGeometry kProximitySheet{100, 700, 8};

SheetGrid Parse(std::string_view bytes, SheetGeometry g = kStageSheet) {
  SheetGrid grid(g);
  SheetReadError error;
  EXPECT_TRUE(ParseSheet(bytes, grid, error)) << error.problem;
  return grid;
}

TEST(CellAddress, NamesSpreadsheetCells) {
  EXPECT_EQ(CellAddress(0, 0), "A1");
  EXPECT_EQ(CellAddress(13, 2), "C14");
  EXPECT_EQ(CellAddress(0, 25), "Z1");
  EXPECT_EQ(CellAddress(1001, 26), "AA1002");
  EXPECT_EQ(CellAddress(0, 29), "AD1");
}

TEST(ParseCellAddress, ReadsWhatCellAddressWrites) {
  for (int row : {0, 8, 1001})
    for (int column : {0, 2, 25, 26, 29}) {
      int r = -1, c = -1;
      EXPECT_TRUE(ParseCellAddress(CellAddress(row, column), r, c));
      EXPECT_EQ(r, row);
      EXPECT_EQ(c, column);
    }
  int r, c;
  EXPECT_TRUE(ParseCellAddress("c9", r, c));
  EXPECT_EQ(r * 100 + c, 802);
  for (const char* text : {"", "C", "9", "C0", "C9x", "9C", "Kp", "C-1"}) EXPECT_FALSE(ParseCellAddress(text, r, c)) << text;
}

struct CellCase {
  const char* name;
  std::string bytes;
  int row, column;
  std::string text;
};

TEST(ParseSheet, CellsAsTheFileHoldsThem) {
  const CellCase cases[] = {
      {"lf", "a\tb\nc\td\n", 1, 1, "d"},
      {"crlf", "a\tb\r\nc\td\r\n", 1, 1, "d"},
      {"stray cr inside a cell", "1.\r5\r\t2\n", 0, 0, "1.5"},
      {"empty field between tabs", "a\t\t3.0\n", 0, 1, ""},
      {"field after empty one", "a\t\t3.0\n", 0, 2, "3.0"},
      {"blank lines count as rows", "\n\n\t\tx\n", 2, 2, "x"},
      {"last line without line feed", "a\nlast", 1, 0, "last"},
      {"never reached", "a\n", 5, 3, ""},
      {"shift-jis bytes kept", "\x8e\x9e\x8a\xd4(s)\t1\n", 0, 0, "\x8e\x9e\x8a\xd4(s)"},
      {"blanks kept", "  42 mm\n", 0, 0, "  42 mm"},
      {"lone cr ends lines in a file without lf", "a\tb\rc\td\r", 1, 1, "d"},
      {"cr cr is a blank line there", "a\r\rc\r", 2, 0, "c"},
      {"quoted cell", "\"1.5\"\t2\n", 0, 0, "1.5"},
      {"after a quoted cell", "\"1.5\"\t2\n", 0, 1, "2"},
      {"doubled quotes stand for one", "\"say \"\"hi\"\"\"\n", 0, 0, "say \"hi\""},
      {"quoted empty cell", "\"\"\tx\n", 0, 0, ""},
      {"quoted quote", "\"\"\"\"\n", 0, 0, "\""},
      {"quoted cell closing the file", "a\n\"7\"", 1, 0, "7"},
      {"quoted cell of a crlf file", "\"1.5\"\r\n", 0, 0, "1.5"},
      {"quoted cell of a cr file", "x\r\"1.5\"\r", 1, 0, "1.5"},
      {"text after the quotes: as it stands", "\"1.5\" mm\n", 0, 0, "\"1.5\" mm"},
      {"lone quote inside: as it stands", "\"a\"b\"\n", 0, 0, "\"a\"b\""},
      {"three quotes: as they stand", "\"\"\"\n", 0, 0, "\"\"\""},
      {"one quote: as it stands", "\"\n", 0, 0, "\""},
      {"blank before the quotes: as it stands", " \"1\"\n", 0, 0, " \"1\""},
      {"tab inside quotes still ends the cell", "\"a\tb\"\n", 0, 1, "b\""},
  };
  for (const CellCase& c : cases) {
    SheetGrid grid = Parse(c.bytes);
    EXPECT_EQ(grid.Text(c.row, c.column), c.text) << c.name;
  }
}

TEST(ParseSheet, LfCrLfAndCrLineEndsGiveIdenticalGrids) {
  const std::string lf = "x\t1\t2.5\n\ty\t\n\n3\n";
  std::string crlf, cr;
  for (char ch : lf) {
    crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    cr += ch == '\n' ? '\r' : ch;
  }
  SheetGrid a = Parse(lf);
  for (const std::string& other : {crlf, cr}) {
    SheetGrid b = Parse(other);
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(a.Text(r, c), b.Text(r, c));
        EXPECT_EQ(a.Present(r, c), b.Present(r, c));
      }
  }
}

TEST(ParseSheet, PresenceFollowsTheFieldsOfEachLine) {
  SheetGrid grid = Parse("a\tb\n\nc\n");
  EXPECT_TRUE(grid.Present(0, 1));
  EXPECT_FALSE(grid.Present(0, 2));
  EXPECT_TRUE(grid.Present(1, 0));  // blank line: one empty cell
  EXPECT_FALSE(grid.Present(1, 1));
  EXPECT_TRUE(grid.Present(2, 0));
  EXPECT_FALSE(grid.Present(3, 0));
}

TEST(ParseSheet, LongestCellIsReadWholeAndLongerIsRefused) {
  const SheetGeometry g{8, 3, 2};
  SheetGrid grid = Parse(std::string(7, 'x') + "\n", g);
  EXPECT_EQ(grid.Text(0, 0), std::string(7, 'x'));

  SheetGrid tooLong(g);
  SheetReadError error;
  EXPECT_FALSE(ParseSheet("ok\tabcdefgh\n", tooLong, error));
  EXPECT_EQ(error.row, 0);
  EXPECT_EQ(error.column, 1);
  // Carriage returns do not count towards the width.
  SheetGrid withCr(g);
  EXPECT_TRUE(ParseSheet("abc\rdefg\r\n", withCr, error));
  EXPECT_EQ(withCr.Text(0, 0), "abcdefg");
  // Nor do the quotes of a quoted cell: the width holds what the module reads.
  const struct {
    std::string cell;
    bool fits;
  } quoted[] = {
      {std::string("\"").append(7, 'x').append("\""), true},
      {std::string("\"").append(14, '"').append("\""), true},  // seven quotes
      {std::string("\"").append(8, 'x').append("\""), false},
      {std::string("\"").append(16, '"').append("\""), false},
      {"\"abcdefg", false},  // not wholly quoted: eight bytes as they stand
      {std::string(100, '"'), false},
  };
  for (const auto& q : quoted) {
    SheetGrid grid(g);
    EXPECT_EQ(ParseSheet("ok\t" + q.cell + "\n", grid, error), q.fits) << q.cell;
    if (!q.fits) {
      EXPECT_EQ(error.column, 1) << q.cell;
    }
  }
}

TEST(ParseSheet, FieldsAndLinesBeyondTheGeometryAreIgnoredAndRemembered) {
  const SheetGeometry g{8, 2, 2};
  SheetGrid grid = Parse("a\tb\t\t\n1\t2\n\n\nfar\tz\n", g);
  EXPECT_EQ(grid.Text(1, 1), "2");
  EXPECT_EQ(grid.Text(2, 0), "");  // outside: reads as empty, never out of bounds
  EXPECT_EQ(grid.ignoredRow(), 4);  // empty trailing fields are not remembered
  EXPECT_EQ(grid.ignoredColumn(), 0);
}

TEST(ParseSheet, ProjectionTableReachesRow1014) {
  std::string bytes(1014, '\n');
  bytes += "last\n";
  SheetGrid grid = Parse(bytes, kProjectionSheet);
  EXPECT_EQ(grid.Text(1014, 0), "last");
  EXPECT_EQ(grid.ignoredRow(), -1);
  SheetGrid beyond = Parse(bytes + "beyond\n", kProjectionSheet);
  EXPECT_EQ(beyond.ignoredRow(), 1015);
}

struct NumberCase {
  const char* text;
  int asInt;
  double asReal;
};

TEST(CellConversions, ReadAsAtoiAndAtof) {
  const NumberCase cases[] = {
      {"12.7", 12, 12.7},      {"-3abc", -3, -3.0},        {"", 0, 0.0},
      {"text", 0, 0.0},        {"  42 mm", 42, 42.0},      {"2.5e-3", 2, 2.5e-3},
      {"1,000", 1, 1.0},       {"+7", 7, 7.0},             {"99999999999", 2147483647, 99999999999.0},
      {"-99999999999", -2147483647 - 1, -99999999999.0},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(ParseInt(c.text), c.asInt) << c.text;
    EXPECT_EQ(ParseReal(c.text), c.asReal) << c.text;
  }
  EXPECT_TRUE(LooksNumeric("  42 mm", true));
  EXPECT_FALSE(LooksNumeric("mm", false));
  EXPECT_FALSE(LooksNumeric(".5", true));
  EXPECT_TRUE(LooksNumeric(".5", false));
}

TEST(ReadSheet, ReadsAFileAndRefusesWhatItCannotOpen) {
  const std::string path = testing::TempDir() + "/sheet_test_in-" + std::to_string(::getpid()) + ".txt";
  {
    std::ofstream out(path, std::ios::binary);
    out << "label\tunit\t0.25\r\n\t\t7\r\n";
  }
  for (int pass = 0; pass < 2; ++pass) {  // no state carries over between reads
    SheetGrid grid = ReadSheet(path, kStageSheet);
    EXPECT_EQ(CellReal(grid, 0, 2), 0.25);
    EXPECT_EQ(CellInt(grid, 1, 2), 7);
    EXPECT_EQ(CellText(grid, 0, 0), "label");
  }
  // A sheet saved with CR line ends, longer than one read of the file, and
  // with its cells quoted.
  {
    std::ofstream out(path, std::ios::binary);
    for (int row = 0; row < 700; ++row) out << "\"parameter " << row << "\"\t\"unit\"\t\"" << row << ".5\"\r";
  }
  const SheetGrid mac = ReadSheet(path, kProximitySheet);
  EXPECT_EQ(CellReal(mac, 600, 2), 600.5);
  EXPECT_EQ(CellText(mac, 699, 0), "parameter 699");
  std::remove(path.c_str());
  QUENZARY_EXPECT_THROW_MSG(ReadSheet(path, kStageSheet), RunError, path + ": cannot open");
}

}  // namespace
}  // namespace quenzary
