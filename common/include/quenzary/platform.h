// What differs between the platforms the libraries are built for (Linux and
// other POSIX systems, Windows) besides the file operations of
// platform_io.h: platform_posix.cc and platform_win.cc implement it.
#pragma once

#include <string>
#include <vector>

#ifndef _WIN32
#include <locale.h>
#endif

// Versions of a function for several instruction sets, chosen when the
// library is loaded. That choice needs ELF's indirect functions; elsewhere
// the function is built once for the base instruction set (the versions
// give the same bits, so only the speed differs).
#if defined(__ELF__)
#define QUENZARY_TARGET_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#else
#define QUENZARY_TARGET_CLONES(...)
#endif

namespace quenzary::platform {

// The fixed directory when QUENZARY_DIR is unset or empty: $HOME/quenzary on
// POSIX systems, C:\quenzary\ on Windows.
std::string DefaultFixedDirectory();
// `name` inside `directory`, which may end in a separator or not (on
// Windows `\` and `/` both separate).
std::string JoinPath(const std::string& directory, const std::string& name);

// The locale of the calling thread, as UseCLocale found it.
struct SavedLocale {
#ifdef _WIN32
  int perThreadMode = -1;
  std::string name;
#else
  locale_t locale = static_cast<locale_t>(0);
#endif
};
// Switches the calling thread, and only it, to the C locale.
SavedLocale UseCLocale();
void RestoreLocale(const SavedLocale& saved);

// strtol and strtod as the C locale reads numbers, whatever the locale.
long ParseLongC(const char* text, char** end);
double ParseDoubleC(const char* text, char** end);

// The text of an errno value that a file operation of platform_io.h
// returned, as a refusal line shows it. On Windows EBUSY stands for a file
// that another program holds open.
std::string ErrorText(int error);

// A refusal where a host without a console can read it: on Windows the line
// is written to quenzary-error.txt beside the first result sheet in
// `outputs`; ClearRefusal removes that file after a successful run. Nothing
// on POSIX systems, where the line on stderr reaches the caller.
void RecordRefusal(const char* line, const std::vector<std::string>& outputs) noexcept;
void ClearRefusal(const std::vector<std::string>& outputs) noexcept;

}  // namespace quenzary::platform
