// The runs and sweeps of the server are child processes of the host's own
// program, each in a process group of its own so that stopping one ends
// whatever it started, and each dying with the server: a server that is
// killed leaves no run or sweep computing behind it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quenzary::serve {

namespace fs = std::filesystem;

// Starts args[0] (a path) with `args` in `dir`, standard input empty,
// standard output and error into the files `out` and `err`, as the leader
// of a new process group. Returns its process id, or -1 when it cannot be
// started.
// The child is killed (SIGKILL) when the thread that started it ends: call
// it from the thread that waits for the child (WaitChild), which then
// outlives it. A sweep's workers die with the sweep in turn.
pid_t StartChild(const std::vector<std::string>& args, const fs::path& dir, const fs::path& out,
                 const fs::path& err);
// Waits for the child; its exit status, or -1 when a signal ended it.
int WaitChild(pid_t pid);
// Sends `signal` to the child's process group.
void SignalChild(pid_t pid, int signal);

// The program the server runs its children with: this process's own executable.
fs::path OwnExecutable();

}  // namespace quenzary::serve
