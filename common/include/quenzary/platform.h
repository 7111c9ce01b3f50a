// What differs between the platforms the libraries are built for (Linux and
// other POSIX systems, Windows) besides the file operations of
// platform_io.h: platform_posix.cc and platform_win.cc implement it.
#pragma once

#include <string>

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
// The value of the environment variable `name`, empty when it is unset. On
// Windows it is read in wide characters and given in Shift-JIS (code page
// 932), the code page of every name the libraries take and print; a value
// with a character that code page cannot write is refused (RunError naming
// the variable): a name changed on the way would open another folder.
std::string EnvironmentValue(const char* name);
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
// goes to quenzary-error.txt in the folder of the file `beside` (written
// under a temporary name and put in place in one step, so that a reader
// never finds half a line or an earlier run's line). Returns whether the
// line is there now; false when it could not be put in place (no folder,
// no room, or the file held open by another program) or `beside` is empty.
// POSIX systems write nothing: the line on stderr reaches the caller, and
// the result is true. ClearRefusal removes the file after a successful run.
bool RecordRefusal(const char* line, const std::string& beside) noexcept;
void ClearRefusal(const std::string& beside) noexcept;

}  // namespace quenzary::platform
