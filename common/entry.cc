#include "quenzary/entry.h"

#include <cstdlib>
#include <cstring>

#include "quenzary/platform_io.h"
#include "quenzary/sheet.h"

namespace quenzary {

std::string FixedDirectory() {
  const char* dir = std::getenv("QUENZARY_DIR");
  if (dir && *dir) return dir;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/quenzary";
}

std::string FixedPath(const std::string& name) {
  std::string dir = FixedDirectory();
  if (dir.back() != '/') dir += '/';
  return dir + name;
}

namespace {
std::string Describe(const std::string& file, int row, int column, const std::string& problem) {
  std::string line = file + ": ";
  if (row >= 0 && column >= 0) line += CellAddress(row, column) + ": ";
  return line + problem;
}
}  // namespace

RunError::RunError(std::string file, int row, int column, std::string problem)
    : std::runtime_error(Describe(file, row, column, problem)),
      file_(std::move(file)),
      row_(row),
      column_(column),
      problem_(std::move(problem)) {}

CLocaleScope::CLocaleScope() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  previous_ = uselocale(c);
}

CLocaleScope::~CLocaleScope() { uselocale(previous_); }

void ReportRefusal(const char* what, const std::vector<std::string>& outputs) noexcept {
  // The sheets go first: whatever becomes of the report, no sheet of an
  // earlier run is left to be taken for this run's. One that stays (a
  // directory that may not be written) is named in the report.
  std::vector<const std::string*> kept;
  int error = 0;
  for (const std::string& path : outputs) {
    if (const int e = RemoveFile(path)) {
      if (!error) error = e;
      kept.push_back(&path);
    }
  }
  // One line, written with a single call so that it is not interleaved; a
  // reader of stderr that has gone does not turn the refusal into a death.
  try {
    std::string line = what;
    if (!kept.empty()) {
      line += kept.size() == 1 ? "; the result sheet " : "; the result sheets ";
      for (std::size_t i = 0; i < kept.size(); ++i)
        line += (i == 0 ? "" : i + 1 == kept.size() ? " and " : ", ") + *kept[i];
      line += std::string(" of an earlier run could not be removed: ") + std::strerror(error);
    }
    WriteDiagnosticLine(line);
  } catch (...) {  // no memory for the longer line
    WriteDiagnosticLine(what);
  }
}

}  // namespace quenzary
