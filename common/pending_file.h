// What the platform files share about a result sheet being written
// (platform_io.h): its temporary name "<sheet>.tmp<pid>-<n>", made by the
// writer and recognised by the next run, which removes those of processes
// that are gone; and the last step of putting it in place.
#pragma once

#include <string>

#include "quenzary/platform_io.h"

namespace quenzary {

// "<path>.tmp<pid>-<n>" with this process's id, unique within the process.
std::string TemporaryName(const std::string& path);

// Whether `name` (a file name, no folder) is a temporary name of the sheet
// named `base`, and if so whose: `pid` is the writer's process id.
bool IsTemporaryOf(const char* name, const std::string& base, long& pid);

// This process's id, as TemporaryName writes it.
long ThisProcessId();

// The end of PublishPendingFile, given the errno value of its close and
// rename (0 when both succeeded): a failed file is discarded, a published
// one forgets its temporary name. Returns `error`.
int FinishPublishing(PendingFile& file, int error) noexcept;

}  // namespace quenzary
