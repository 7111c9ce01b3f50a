// Where the host finds its example parameter sheets.
#pragma once

#include <filesystem>

namespace quenzary::host {

// $QUENZARY_EXAMPLES when set; otherwise the examples directory of the
// installation (or build tree) the running executable belongs to, found
// relative to the executable, so a moved or copied installation still
// finds its own sheets.
std::filesystem::path ExamplesDir();

}  // namespace quenzary::host
