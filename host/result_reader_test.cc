#include "quenzary/result_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "quenzary/test_support.h"

namespace quenzary {
namespace {

TEST(ResultReader, LinesOfCrLfAndLfNumbersAndTheEnd) {
  const auto dir = test::FreshDir("reader");
  std::ofstream(dir / "sheet.xls", std::ios::binary) << "a\tb\r\n1.5\tx\t-2\t\r\n\nlast";
  ResultReader reader(dir / "sheet.xls");
  ASSERT_TRUE(reader.ok());
  std::string line;
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line, "a\tb");
  std::vector<double> numbers;
  ASSERT_TRUE(reader.NextNumbers(numbers));
  ASSERT_EQ(numbers.size(), 3u) << "the empty field after the last tab is dropped";
  EXPECT_EQ(numbers[0], 1.5);
  EXPECT_TRUE(std::isnan(numbers[1]));
  EXPECT_EQ(numbers[2], -2);
  ASSERT_TRUE(reader.NextNumbers(numbers));
  EXPECT_TRUE(numbers.empty());
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(reader.Next(line));
  reader.Rewind();
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line, "a\tb");
  EXPECT_FALSE(ResultReader(dir / "missing.xls").ok());
}

TEST(ResultReader, ALineLongerThanAnySheetHoldsIsCutAndSaidSo) {
  const auto dir = test::FreshDir("reader-long");
  {
    std::ofstream out(dir / "long.xls", std::ios::binary);
    out << std::string(ResultReader::kMaxLine + 100000, '7') << "\nnext\n";
  }
  ResultReader reader(dir / "long.xls");
  std::string line;
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line.size(), ResultReader::kMaxLine);
  EXPECT_TRUE(reader.truncated());
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line, "next");
}

// strtod in the C locale: what FieldNumber must read, whatever its path.
double Reference(const std::string& field) {
  char* end = nullptr;
  const double value = std::strtod(field.c_str(), &end);
  return end == field.c_str() ? std::nan("") : value;
}

void ExpectSame(const std::string& field) {
  const double got = FieldNumber(field), want = Reference(field);
  if (std::isnan(want))
    EXPECT_TRUE(std::isnan(got)) << "'" << field << "'";
  else
    EXPECT_EQ(got, want) << "'" << field << "'";
}

TEST(FieldNumber, ReadsAsStrtodDoes) {
  for (const char* field : {"1.200000E+001", "-3.5E-003", "0.500000", "  0.500000", "42 mm", "+1.5", "+-1", "-0",
                            ".5", "5.", "1e", "1e+", "inf", "-INF", "nan", "-nan", "infinity", "0x1p3", "0x", "",
                            " ", "x", "-", "1e400", "-1e400", "1e-400", "4.9e-324", "2.2250738585072014e-308",
                            "\v7", "1,5", "0.1.2"})
    ExpectSame(field);
  // Every form a sheet prints, over values of every magnitude.
  std::uint64_t bits = 0x9e3779b97f4a7c15ULL;
  for (int i = 0; i < 20000; ++i) {
    bits = bits * 6364136223846793005ULL + 1442695040888963407ULL;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    for (const char* format : {"%E", "%f", "%10.6f", "%.17g", "%g"}) {
      char text[400];
      std::snprintf(text, sizeof text, format, value);
      ExpectSame(text);
    }
  }
}

TEST(ResultReader, NumbersOfALineAsEachFieldReadsAlone) {
  const std::vector<std::string> fields = {"1.200000E+001", " 0.500000", "", "42 mm", "+1.5", "-nan", "inf", "0x10",
                                           "1e400", "x", "-2", "3.25e-310", "7"};
  const auto dir = test::FreshDir("reader-numbers");
  std::vector<std::string> lines;
  std::uint64_t bits = 12345;
  for (int i = 0; i < 300; ++i) {
    std::string line;
    const int count = static_cast<int>(bits % 6);
    for (int f = 0; f < count; ++f) {
      bits = bits * 6364136223846793005ULL + 1442695040888963407ULL;
      line += (f ? "\t" : "") + fields[(bits >> 33) % fields.size()];
    }
    if (bits % 5 == 0) line += "\t";  // an empty field after the last tab
    lines.push_back(line);
  }
  {
    std::ofstream out(dir / "sheet.xls", std::ios::binary);
    for (const std::string& line : lines) out << line << "\r\n";
  }
  ResultReader reader(dir / "sheet.xls");
  std::vector<double> numbers;
  for (const std::string& line : lines) {
    ASSERT_TRUE(reader.NextNumbers(numbers));
    std::vector<std::string_view> parts = SplitTabs(line);
    if (line.empty()) parts.clear();
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    ASSERT_EQ(numbers.size(), parts.size()) << line;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const double want = Reference(std::string(parts[i]));
      if (std::isnan(want))
        EXPECT_TRUE(std::isnan(numbers[i])) << line;
      else
        EXPECT_EQ(numbers[i], want) << line;
    }
  }
}

}  // namespace
}  // namespace quenzary
