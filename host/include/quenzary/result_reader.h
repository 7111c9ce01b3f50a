// Reading a result sheet back, line by line: whatever the sheet's size, the
// reader holds one line (at most kMaxLine bytes) and a fixed buffer.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quenzary {

class ResultReader {
 public:
  // Longer than any line a module writes; the rest of a longer line is skipped.
  static constexpr std::size_t kMaxLine = 1 << 20;

  // Opens the sheet; ok() tells whether it could.
  explicit ResultReader(const std::filesystem::path& path);
  bool ok() const { return file_ != nullptr; }

  // The next line without its line end (LF or CR LF); false at the end.
  bool Next(std::string& line);
  // The next line's fields (split at tabs) as numbers: not-a-number where a
  // field holds none. An empty last field (after the last tab) is dropped.
  bool NextNumbers(std::vector<double>& numbers);
  // Whether a line was longer than kMaxLine.
  bool truncated() const { return truncated_; }
  // Starts again from the first line.
  void Rewind();

 private:
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  bool truncated_ = false;
  std::string line_;
};

// The fields of a line, split at tabs.
std::vector<std::string_view> SplitTabs(std::string_view line);
// A field as a number, not-a-number when it holds none.
double FieldNumber(std::string_view field);

// Reads the first line of a sheet as UTF-8 titles (split at tabs).
std::vector<std::string> ReadTitles(const std::filesystem::path& sheet);

}  // namespace quenzary
