// Reading and writing the files of a sweep. A file of the sweep's own that
// is not a regular file (a FIFO planted at results/00007.tsv, say) is
// refused at once instead of waited on; one that cannot be read for a
// reason of the machine (permissions, an I/O error) stops what reads it with
// that reason, since only a missing file is provably absent.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quenzary::sweep {

namespace fs = std::filesystem;

// Reads the regular file at `path` into `bytes`; false when there is no
// file there. Throws SweepError naming `path` and the problem otherwise.
bool ReadSweepFile(const fs::path& path, std::string& bytes);

// Reads a file the user gives (a cases file, a base sheet) once, whole: a
// regular file, or a pipe (`--cases <(generator)`); a FIFO without a writer
// reads as empty instead of waiting. Throws SweepError naming `shown` for
// a directory, a device, or a file that cannot be read.
std::string ReadUserFile(const fs::path& path, const std::string& shown);

// Writes `bytes` to `path` whole or not at all (atomic_file.h); throws
// SweepError naming the file and the reason.
void WriteSweepFile(const fs::path& path, std::string_view bytes);

}  // namespace quenzary::sweep
