#include "quenzary/entry.h"

#include "quenzary/platform.h"
#include "quenzary/platform_io.h"
#include "quenzary/sheet.h"

namespace quenzary {

std::string FixedDirectory() {
  std::string dir = platform::EnvironmentValue("QUENZARY_DIR");
  return dir.empty() ? platform::DefaultFixedDirectory() : dir;
}

int FixedResultSheet(std::string& path) noexcept {
  try {
    path = FixedPath(kResultSheet);
    return 0;
  } catch (const std::exception& e) {
    return ReportRefusal(e.what(), {});
  } catch (...) {
    return ReportRefusal("unexpected failure", {});
  }
}

std::string FixedPath(const std::string& name) { return platform::JoinPath(FixedDirectory(), name); }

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

CLocaleScope::CLocaleScope() : previous_(platform::UseCLocale()) {}

CLocaleScope::~CLocaleScope() { platform::RestoreLocale(previous_); }

int ReportRefusal(const char* what, const std::vector<std::string>& outputs, const std::string& reasonBeside) noexcept {
  // The sheets go first: whatever becomes of the report, no sheet of an
  // earlier run is left to be taken for this run's. One that stays (a
  // directory that may not be written) is named in the report.
  std::string line, kept;
  int error = 0, count = 0;
  for (const std::string& path : outputs) {
    const int e = RemoveFile(path);
    if (e == 0) continue;
    if (!error) error = e;
    try {
      kept += (count++ ? ", " : "") + path;
    } catch (...) {  // no memory: the report says less
    }
  }
  try {
    line = what;
    if (count) {
      // The reason once: a sheet held open is what refused the run too.
      const std::string reason = platform::ErrorText(error);
      const bool told = line.find(reason) != std::string::npos;
      line += (count == 1 ? "; the result sheet " : "; the result sheets ") + kept +
              " of an earlier run could not be removed" + (told ? "" : ": " + reason);
    }
  } catch (...) {
    line.clear();
  }
  // One line, written with a single call so that it is not interleaved; a
  // reader of stderr that has gone does not turn the refusal into a death.
  const char* report = line.empty() ? what : line.c_str();
  WriteDiagnosticLine(report);
  const std::string* beside = &reasonBeside;
  if (beside->empty() && !outputs.empty()) beside = &outputs.front();
  return platform::RecordRefusal(report, *beside) ? kRefused : kRefusedUnrecorded;
}

}  // namespace quenzary
