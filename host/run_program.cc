#include "run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace quenzary {

namespace {

std::string ReadAll(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < (std::size_t{1} << 24))
    text.append(buffer, n);
  return text;
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& args, const std::filesystem::path& dir, double seconds) {
  ProgramRun run;
  // Files rather than pipes: nothing to interleave, and no program can
  // block on a full pipe.
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (!out || !err) {
    if (out) std::fclose(out);
    if (err) std::fclose(err);
    run.err = std::string("cannot make a temporary file for its output: ") + std::strerror(errno);
    return run;
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
  posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::fflush(nullptr);
  pid_t pid = -1;
  // With a time limit, in a process group of its own: what it started ends with it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (seconds > 0) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  const int e = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (e == 0) {
    int status = 0;
    if (seconds > 0) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
      pid_t done;
      while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 || (done < 0 && errno == EINTR)) {
        if (std::chrono::steady_clock::now() >= deadline) {
          ::kill(-pid, SIGKILL);
          while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
          }
          run.timedOut = true;
          break;
        }
        const timespec pause{0, 20'000'000};
        ::nanosleep(&pause, nullptr);
      }
    } else {
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    // A program that could not be executed after the fork ends with 127.
    run.started = run.status != 127;
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    if (run.timedOut) {
      char text[96];
      std::snprintf(text, sizeof text, "%s did not answer within %g s", argv[0], seconds);
      run.err = text;
      run.started = true;
      run.status = -1;
    }
  }
  std::fclose(out);
  std::fclose(err);
  return run;
}

}  // namespace quenzary
