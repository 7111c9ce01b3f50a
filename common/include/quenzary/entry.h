// What every module entry shares: where its fixed files live, how a run is
// refused, and the C locale for reading and printing numbers.
#pragma once

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "quenzary/platform.h"

// Marks the one exported symbol of a module library. A Windows DLL exports
// it through its .def file; the 32-bit host calls with the stack aligned to
// 4 bytes only, so the entry realigns it for the SSE2 code behind it.
#if defined(_WIN32) && defined(__i386__)
#define QUENZARY_ENTRY extern "C" __attribute__((force_align_arg_pointer))
#elif defined(_WIN32)
#define QUENZARY_ENTRY extern "C"
#else
#define QUENZARY_ENTRY extern "C" __attribute__((visibility("default")))
#endif

// Calling convention of an entry that takes arguments: on 32-bit Windows the
// host expects the entry to remove them from the stack on return (stdcall).
#if defined(_WIN32) && defined(__i386__)
#define QUENZARY_CALLEE_POPS __attribute__((stdcall))
#else
#define QUENZARY_CALLEE_POPS
#endif

namespace quenzary {

// The sheets' names: the parameter sheet, the second sheet of a mode that
// reads one, and the result sheet every module writes.
inline constexpr const char* kParameterSheet = "IN_FM.txt";
inline constexpr const char* kSecondSheet = "IN_FM2.txt";
inline constexpr const char* kResultSheet = "OUT_M.xls";

// The fixed directory of the stage, plate and lens modules: $QUENZARY_DIR,
// or $HOME/quenzary (C:\quenzary\ on Windows) when it is unset or empty.
// Throws RunError when QUENZARY_DIR cannot be taken as it is written (see
// platform::EnvironmentValue).
std::string FixedDirectory();
// `name` inside the fixed directory.
std::string FixedPath(const std::string& name);

// What an entry returns. Windows callers read a refusal's line from
// quenzary-error.txt after kRefused; after kRefusedUnrecorded no line could
// be put there (no such folder, no room, or the file held open by another
// program), and whatever that file holds is not this run's.
inline constexpr int kSucceeded = 0;
inline constexpr int kRefused = 1;
inline constexpr int kRefusedUnrecorded = 2;

// A run that cannot go on: the file, the cell (row/column -1 when the whole
// file is concerned) and what is wrong. what() is the one line the entry
// prints, "FILE: C14: problem".
class RunError : public std::runtime_error {
 public:
  RunError(std::string file, int row, int column, std::string problem);
  RunError(std::string file, std::string problem) : RunError(std::move(file), -1, -1, std::move(problem)) {}

  const std::string& file() const { return file_; }
  int row() const { return row_; }
  int column() const { return column_; }
  const std::string& problem() const { return problem_; }

 private:
  std::string file_;
  int row_;
  int column_;
  std::string problem_;
};

// Switches the calling thread to the C locale for its lifetime, so that
// atof reads "0.5" and printf writes "0.500000" even when the host process
// has set a decimal-comma locale.
class CLocaleScope {
 public:
  CLocaleScope();
  ~CLocaleScope();
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  platform::SavedLocale previous_;
};

// Runs the calling thread's SSE arithmetic in its default state for its
// lifetime: round to nearest, subnormals kept, every exception masked.
// Hosts may leave another rounding, a flush to zero or an unmasked
// exception behind; the sheets must not depend on them, nor a run trap.
// The caller gets its own state back, flags included.
//
// On Windows the x87 unit too: the modules compute nothing on it, but the
// C runtime's decimal conversions (gdtoa, behind strtod and the printf
// family) multiply and divide there, and are exact only at the double
// precision they were written for. A 32-bit host may have set 24-bit
// precision, another rounding or unmasked exceptions; within the scope the
// unit runs at 53 bits, round to nearest, every exception masked, and its
// whole environment (control word and status flags) comes back after.
class FloatingPointScope {
 public:
#if defined(__SSE2__)
  FloatingPointScope() noexcept : saved_(_mm_getcsr()) {
    _mm_setcsr(kDefault);
#if defined(_WIN32)
    // fnstenv also masks every x87 exception, so nothing traps before fldcw.
    __asm__ volatile("fnstenv %0\n\tfldcw %1" : "=m"(x87_) : "m"(kX87Control));
#endif
  }
  ~FloatingPointScope() {
#if defined(_WIN32)
    __asm__ volatile("fldenv %0" : : "m"(x87_));
#endif
    _mm_setcsr(saved_);
  }
#else
  FloatingPointScope() = default;
#endif
  FloatingPointScope(const FloatingPointScope&) = delete;
  FloatingPointScope& operator=(const FloatingPointScope&) = delete;

 private:
#if defined(__SSE2__)
  static constexpr unsigned kDefault = 0x1f80;  // all exceptions masked, nearest, no FTZ/DAZ
  unsigned saved_;
#if defined(_WIN32)
  // 53-bit precision, round to nearest, all six exceptions masked.
  static constexpr unsigned short kX87Control = 0x027f;
  unsigned char x87_[28];  // the x87 environment in its 32-bit protected-mode layout
#endif
#endif
};

// Runs one module run behind an exported entry. `run` returns the result of
// the last close. Any failure (RunError or anything else thrown) removes
// the result sheets in `outputs` so that no stale sheet is taken for this
// run's, then prints one line on stderr (a closed pipe there is no SIGPIPE
// death), and returns kRefused, or kRefusedUnrecorded (see above). A sheet
// that cannot be removed is named at the end of that line, with the reason.
// Calls are serialised. On Windows the line also goes to quenzary-error.txt
// beside `reasonBeside` (by default the first result sheet), and a
// successful run removes that file.
template <class Run>
int RunEntry(const std::vector<std::string>& outputs, Run&& run, const std::string& reasonBeside = {}) noexcept;

int ReportRefusal(const char* what, const std::vector<std::string>& outputs,
                  const std::string& reasonBeside = {}) noexcept;

// The result sheet in the fixed directory into `path`, and 0; or, when the
// fixed directory cannot be named, the refusal reported and its status.
int FixedResultSheet(std::string& path) noexcept;

template <class Run>
int RunEntry(const std::vector<std::string>& outputs, Run&& run, const std::string& reasonBeside) noexcept {
  // A module keeps its state between calls and writes fixed file names, so
  // a second simultaneous call in the same process waits for the first.
  static std::mutex entryMutex;
  std::lock_guard<std::mutex> lock(entryMutex);
  FloatingPointScope f;  // the refusal's line too is formatted within it
  try {
    CLocaleScope c;
    const int result = run();
    platform::ClearRefusal(reasonBeside.empty() && !outputs.empty() ? outputs.front() : reasonBeside);
    return result;
  } catch (const std::exception& e) {
    return ReportRefusal(e.what(), outputs, reasonBeside);
  } catch (...) {
    return ReportRefusal("unexpected failure", outputs, reasonBeside);
  }
}

// The entry of a module that reads IN_FM.txt and writes OUT_M.xls in the
// fixed directory: RunEntry around `simulation.Run(sheet, result)`.
template <class Simulation>
int RunInFixedDirectory(Simulation& simulation) noexcept {
  std::string result;
  if (const int refused = FixedResultSheet(result)) return refused;
  return RunEntry({result}, [&] { return simulation.Run(FixedPath(kParameterSheet), result); });
}

}  // namespace quenzary
