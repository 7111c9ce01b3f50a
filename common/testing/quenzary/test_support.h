// Helpers every test of the suite shares: scratch directories, whole files,
// and the lines and fields of a result sheet.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quenzary::test {

namespace fs = std::filesystem;

inline std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// An empty directory of this process: tests run as parallel processes.
inline fs::path FreshDir(const std::string& name) {
  fs::path dir = fs::path(::testing::TempDir()) / ("quenzary-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The lines of a result sheet; every line must end in CR LF.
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

// The numbers of one tab-separated data line.
inline std::vector<double> Fields(const std::string& line) {
  std::vector<double> fields;
  std::istringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(std::strtod(field.c_str(), nullptr));
  return fields;
}

// Writes the parameter sheet that `table` (a ParamTable) reads back as `p`,
// with `records` in its row groups.
template <class Table, class P>
void WriteSheet(const fs::path& path, const Table& table, const P& p,
                const std::vector<std::vector<std::vector<std::string>>>& records = {}) {
  std::ofstream(path, std::ios::binary) << table.Write(p, records);
}

// Restores the working directory and QUENZARY_DIR as they were, however
// the test that holds it ends.
class DirectoryGuard {
 public:
  DirectoryGuard() : cwd_(fs::current_path()) {
    if (const char* dir = std::getenv("QUENZARY_DIR")) {
      had_ = true;
      dir_ = dir;
    }
  }
  ~DirectoryGuard() {
    std::error_code ec;
    fs::current_path(cwd_, ec);
    if (had_)
      ::setenv("QUENZARY_DIR", dir_.c_str(), 1);
    else
      ::unsetenv("QUENZARY_DIR");
  }
  DirectoryGuard(const DirectoryGuard&) = delete;
  DirectoryGuard& operator=(const DirectoryGuard&) = delete;

 private:
  fs::path cwd_;
  bool had_ = false;
  std::string dir_;
};

}  // namespace quenzary::test

// Expects `statement` to throw `exception` whose what() contains `message`.
#define QUENZARY_EXPECT_THROW_MSG(statement, exception, message)                                       \
  do {                                                                                                  \
    try {                                                                                               \
      statement;                                                                                        \
      ADD_FAILURE() << #statement " threw nothing; expected " #exception;                               \
    } catch (const exception& e) {                                                                      \
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos)                                 \
          << #statement ": \"" << e.what() << "\" does not say \"" << (message) << "\"";                  \
    }                                                                                                   \
  } while (false)
