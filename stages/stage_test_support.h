// Small helpers of the stage tests: sheets in, sheets out.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quenzary/check.h"

namespace quenzary::stages::testing_support {

namespace fs = std::filesystem;

inline std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline fs::path FreshDir(const std::string& name) {
  fs::path dir = fs::path(::testing::TempDir()) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A parameter sheet as a spreadsheet saves it: a title row, then one row
// per cell with its name in column A and its value in column C.
inline void WriteStageSheet(const fs::path& path, const std::vector<CellSpec>& cells,
                            const std::vector<double>& values) {
  std::ofstream out(path, std::ios::binary);
  out << "stage\r\n";
  char line[160];
  for (std::size_t i = 0; i < cells.size() && i < values.size(); ++i) {
    std::snprintf(line, sizeof line, "%s\t-\t%.17g\r\n", cells[i].name, values[i]);
    out << line;
  }
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0, end;
  while ((end = text.find("\r\n", start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
  return lines;
}

// The numbers of one data line.
inline std::vector<double> Fields(const std::string& line) {
  std::vector<double> fields;
  std::istringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(std::strtod(field.c_str(), nullptr));
  return fields;
}

}  // namespace quenzary::stages::testing_support
