#include "sweep_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "quenzary/entry.h"
#include "quenzary/platform_io.h"
#include "quenzary/result_reader.h"
#include "sweep_definition.h"
#include "sweep_error.h"
#include "sweep_files.h"

namespace quenzary::sweep {

namespace {

// A field holds no tab or line end.
std::string Field(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

void Line(std::string& text, const char* key, const std::vector<std::string>& fields) {
  text += key;
  for (const std::string& f : fields) {
    text += '\t';
    text += Field(f);
  }
  text += "\n";
}

bool LinkUnnamed(int fd, const fs::path& path) {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == ENOENT && ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
  return false;
}

}  // namespace

const char* StatusName(Status status) {
  switch (status) {
    case Status::kOk: return "ok";
    case Status::kRefused: return "refused";
    case Status::kFailed: return "failed";
  }
  return "";
}

std::string FigureText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // 15 digits: the figures come from sheets of 7 or fewer, and the last
  // two digits of a double would show only the rounding of a subtraction.
  CLocaleScope c;
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

std::string RecordText(const CaseResult& r) {
  std::string text;
  Line(text, "case", {std::to_string(r.k)});
  Line(text, "values", r.values);
  Line(text, "status", {StatusName(r.status), r.message});
  std::vector<std::string> names;
  for (const auto& [name, unit] : r.figures) {
    names.push_back(name);
    names.push_back(unit);
  }
  Line(text, "figures", names);
  for (const auto& row : r.rows) Line(text, "row", row);
  if (r.figureDefinitions != 1) Line(text, "definitions", {std::to_string(r.figureDefinitions)});
  Line(text, "end", {Hex(Fingerprint(text))});
  return text;
}

bool WriteRecord(const fs::path& path, const CaseResult& result) {
  const std::string text = RecordText(result);
  const fs::path dir = path.parent_path();
  auto fail = [&](const char* what) {
    return SweepError(path.string() + ": cannot " + what + " the record: " + std::strerror(errno));
  };
  // The link below makes the finished file appear under its name in one
  // step, and fails when a record is there already.
  int fd = -1;
  std::string named;
#ifdef O_TMPFILE
  fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
#endif
  if (fd < 0) {  // a file system without unnamed files (NFS): a temporary name of this host and process
    char host[256] = "host";
    ::gethostname(host, sizeof host - 1);
    named = path.string() + ".tmp-" + host + "-" + std::to_string(::getpid());
    fd = ::open(named.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw fail("create");
  }
  PendingFile pending{fd, named};
  if (const int e = WritePendingFile(pending, text.data(), text.size()); e != 0) {
    DiscardPendingFile(pending);
    errno = e;
    throw fail("write");
  }
  // A named file is closed before it is linked: on a network file system
  // its bytes reach the server on close, before another node sees the name.
  bool linked;
  if (named.empty()) {
    linked = LinkUnnamed(fd, path);
  } else {
    linked = ::close(fd) == 0 && ::link(named.c_str(), path.c_str()) == 0;
    fd = -1;
  }
  const int linkError = errno;
  if (fd >= 0) ::close(fd);
  if (!named.empty()) ::unlink(named.c_str());
  if (linked) return true;
  if (linkError == EEXIST) return false;
  errno = linkError;
  throw fail("name");
}

void ReplaceRecord(const fs::path& path, const CaseResult& result) { WriteSweepFile(path, RecordText(result)); }

bool ReadRecord(const fs::path& path, std::int64_t k, CaseResult& result) {
  return ReadRecordState(path, k, result) == RecordState::kValid;
}

RecordState ReadRecordState(const fs::path& path, std::int64_t k, CaseResult& result) {
  std::string text;
  if (!ReadSweepFile(path, text)) return RecordState::kNone;
  return ParseRecord(text, k, result) ? RecordState::kValid : RecordState::kTorn;
}

bool ParseRecord(const std::string& text, std::int64_t k, CaseResult& result) {
  // The last line: "end<TAB>fingerprint of everything before it".
  if (text.size() < 2 || text.back() != '\n') return false;
  const std::size_t last = text.rfind('\n', text.size() - 2);
  const std::size_t endAt = last == std::string::npos ? 0 : last + 1;
  if (text.compare(endAt, 4, "end\t") != 0 ||
      text.substr(endAt + 4, text.size() - endAt - 5) != Hex(Fingerprint(std::string_view(text).substr(0, endAt))))
    return false;
  result = CaseResult{};
  std::size_t start = 0;
  while (start < endAt) {
    const std::size_t stop = text.find('\n', start);
    const std::vector<std::string_view> f = SplitTabs(std::string_view(text).substr(start, stop - start));
    start = stop + 1;
    const std::string_view key = f[0];
    if (key == "case") {
      if (f.size() < 2 || std::string(f[1]) != std::to_string(k)) return false;
      result.k = k;
    } else if (key == "values") {
      for (std::size_t i = 1; i < f.size(); ++i) result.values.emplace_back(f[i]);
    } else if (key == "status") {
      if (f.size() < 3) return false;
      if (f[1] == "ok") result.status = Status::kOk;
      else if (f[1] == "refused") result.status = Status::kRefused;
      else if (f[1] == "failed") result.status = Status::kFailed;
      else return false;
      result.message = f[2];
    } else if (key == "figures") {
      for (std::size_t i = 1; i + 1 < f.size(); i += 2) result.figures.push_back({std::string(f[i]), std::string(f[i + 1])});
    } else if (key == "row") {
      result.rows.emplace_back();
      for (std::size_t i = 1; i < f.size(); ++i) result.rows.back().emplace_back(f[i]);
    } else if (key == "definitions" && f.size() >= 2) {
      result.figureDefinitions = std::atoi(std::string(f[1]).c_str());
    }
  }
  return result.k == k;
}

bool IsRecorded(const fs::path& path, std::int64_t k, bool* removed) {
  if (removed) *removed = false;
  CaseResult r;
  switch (ReadRecordState(path, k, r)) {
    case RecordState::kValid: return true;
    case RecordState::kNone: return false;
    case RecordState::kTorn: break;
  }
  // Read whole and found incomplete (or another case's): provably torn.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    throw SweepError(path.string() + ": an incomplete record that cannot be removed: " + std::strerror(errno));
  if (removed) *removed = true;
  return false;
}

}  // namespace quenzary::sweep
