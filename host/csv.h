// A result sheet as UTF-8 CSV (RFC 4180), line by line.
#pragma once

#include <filesystem>
#include <ostream>

namespace quenzary {

// Writes the sheet to `out`, its Shift-JIS text as UTF-8 and every line
// ending in CR LF. False when the sheet cannot be opened.
bool WriteCsv(const std::filesystem::path& sheet, std::ostream& out);

// What makes the file at `sheet` no result sheet, or "" when it is one. A
// result sheet is text of tab-separated lines, as the modules write it:
// no NUL nor any other control byte but the tab (and the CR of a CR LF),
// no line longer than the reader holds, code page 932 (Shift-JIS) text, and
// unless it is empty (a run with nothing to write), a tab in some line.
// Reads the whole file, line by line.
std::string NotAResultSheet(const std::filesystem::path& sheet);

}  // namespace quenzary
