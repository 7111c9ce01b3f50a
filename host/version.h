// The version of this build of the suite.
#pragma once

#include <string>

namespace quenzary::host {

// "quenzary 0.1.0 (commit 0123456789ab)": the version, and the git commit
// the host was built from with ", modified" when tracked files differed
// from it; the version alone for a build from a tree without git.
std::string VersionLine();

}  // namespace quenzary::host
