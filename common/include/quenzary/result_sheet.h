// Result sheets: tab-separated text with a Shift-JIS header that a
// spreadsheet opens directly.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "quenzary/platform_io.h"

namespace quenzary {

// A header text: the code page 932 bytes written to the sheet, with the
// same text in UTF-8 beside it so that the source stays readable (a test
// decodes the bytes and compares them with the UTF-8 text).
struct HeaderText {
  std::string_view sjis;
  std::string_view utf8;
};

// Writes one result sheet. The sheet goes to a temporary file in the
// directory of `path` (an unnamed one where the file system allows, so that
// even a killed run leaves nothing) and is put in place whole by Close(),
// so a failed run never leaves a half-written sheet. Every "\n" is written
// as CR LF.
//
// Printf takes the conversions the sheets use ("%f", "%10.6f", "%E", "%d",
// "%s") with flags, width and precision, and prints them as C does in the C
// locale, except that "%E" gets at least three exponent digits
// (1.200000E+001). A value of any length is written whole.
class ResultSheet {
 public:
  // Creates the temporary file (removing those that runs killed earlier
  // left behind); throws RunError if it cannot.
  explicit ResultSheet(std::string path);
  ~ResultSheet();  // discards the temporary file unless Close() succeeded
  ResultSheet(const ResultSheet&) = delete;
  ResultSheet& operator=(const ResultSheet&) = delete;

  void Write(std::string_view text);
  void Write(const HeaderText& header) { Write(header.sjis); }
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Flushes, closes and renames into place. Returns 0 (the result of a
  // successful close); throws RunError when the sheet could not be written
  // completely, closed or renamed, and then leaves no sheet at `path`.
  int Close();

  const std::string& path() const { return path_; }

 private:
  void Put(const char* data, std::size_t size);
  void Flush();

  std::string path_;
  PendingFile file_;
  bool open_ = false;
  bool failed_ = false;
  int error_ = 0;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

// Formats one conversion (everything from '%' to the conversion letter) of
// `value` into `out` as ResultSheet::Printf does, returning the length.
// `out` must hold kMaxField bytes.
inline constexpr std::size_t kMaxField = 512;
std::size_t FormatReal(const char* directive, std::size_t directiveLength, double value, char* out);

}  // namespace quenzary
