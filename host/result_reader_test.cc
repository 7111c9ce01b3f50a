#include "quenzary/result_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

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

}  // namespace
}  // namespace quenzary
