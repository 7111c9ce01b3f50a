#include "quenzary/result_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "quenzary/platform.h"
#include "quenzary/sheet.h"
#include "quenzary/sjis.h"

namespace quenzary {

ResultReader::ResultReader(const std::filesystem::path& path)
    : file_(std::fopen(path.c_str(), "rb"), &std::fclose), buffer_(1 << 16) {}

void ResultReader::Rewind() {
  if (!file_) return;
  std::rewind(file_.get());
  begin_ = end_ = 0;
}

bool ResultReader::Next(std::string& line) {
  line.clear();
  if (!file_) return false;
  bool any = false;
  for (;;) {
    if (begin_ == end_) {
      end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_.get());
      begin_ = 0;
      if (end_ == 0) break;
    }
    any = true;
    const char* start = buffer_.data() + begin_;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    const std::size_t length = lf ? static_cast<std::size_t>(lf - start) : end_ - begin_;
    const std::size_t room = kMaxLine - std::min(line.size(), kMaxLine);
    if (length > room) truncated_ = true;
    line.append(start, std::min(length, room));
    begin_ += length;
    if (lf) {
      ++begin_;
      break;
    }
  }
  if (!any) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool ResultReader::NextNumbers(std::vector<double>& numbers) {
  numbers.clear();
  if (!Next(line_)) return false;
  if (line_.empty()) return true;
  const char* p = line_.data();
  const char* const end = p + line_.size();
  for (;;) {
    // A field that is a plain number ends where from_chars stops: the
    // common case, read without looking for the tab first.
    double value;
    const auto [stop, error] = std::from_chars(p, end, value);
    const char* tab;
    if (error == std::errc() && stop != p && (stop == end || *stop == '\t')) {
      numbers.push_back(value);
      tab = stop;
    } else {
      tab = static_cast<const char*>(std::memchr(p, '\t', static_cast<std::size_t>(end - p)));
      if (!tab) tab = end;
      numbers.push_back(FieldNumber(std::string_view(p, static_cast<std::size_t>(tab - p))));
    }
    if (tab == end) break;
    p = tab + 1;
    if (p == end) break;  // the empty field after the last tab
  }
  return true;
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

double FieldNumber(std::string_view field) {
  // The sheets' own numbers (decimal, %f and %E forms, inf and nan) through
  // from_chars, which reads the same correctly rounded double as strtod in
  // the C locale, several times faster: the key figures read whole sheets.
  std::string_view rest = field;
  while (!rest.empty() && (rest.front() == ' ' || (rest.front() >= '\t' && rest.front() <= '\r'))) rest.remove_prefix(1);
  if (!rest.empty() && rest.front() == '+' && rest.size() > 1 && rest[1] != '-') rest.remove_prefix(1);
  double value;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (error == std::errc() && end != rest.data() && (end == rest.data() + rest.size() || (*end != 'x' && *end != 'X')))
    return value;
  // Anything else (hexadecimal, a number out of range) as strtod reads it,
  // in the C locale.
  char small[128];
  std::string large;
  const char* text;
  if (field.size() < sizeof small) {
    if (!field.empty()) std::memcpy(small, field.data(), field.size());
    small[field.size()] = '\0';
    text = small;
  } else {
    large.assign(field);
    text = large.c_str();
  }
  char* stop = nullptr;
  const double parsed = platform::ParseDoubleC(text, &stop);
  return stop == text ? std::nan("") : parsed;
}

std::vector<std::string> ReadTitles(const std::filesystem::path& sheet) {
  ResultReader reader(sheet);
  std::string line;
  std::vector<std::string> titles;
  if (reader.Next(line))
    for (std::string_view f : SplitTabs(line)) titles.push_back(SjisToUtf8(f));
  return titles;
}

}  // namespace quenzary
