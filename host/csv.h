// A result sheet as UTF-8 CSV (RFC 4180), line by line.
#pragma once

#include <filesystem>
#include <ostream>

namespace quenzary {

// Writes the sheet to `out`, its Shift-JIS text as UTF-8 and every line
// ending in CR LF. False when the sheet cannot be opened.
bool WriteCsv(const std::filesystem::path& sheet, std::ostream& out);

}  // namespace quenzary
