#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace quenzary::serve {

pid_t StartChild(const std::vector<std::string>& args, const fs::path& dir, const fs::path& out,
                 const fs::path& err) {
  // Everything the child needs is made before the fork: between fork and
  // exec a child of a threaded process may only make system calls.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The paths of the files are opened after the change of directory: make them absolute.
  const std::string outPath = fs::absolute(out).string(), errPath = fs::absolute(err).string();
  const std::string dirPath = dir.string();
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // A pipe closed on exec tells the server whether the exec succeeded.
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return -1;
  // The server's signals stay blocked in the child until its dispositions are the default ones.
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    // Killed when the server (the thread that started it) dies, however it
    // dies; a server that died before this call is seen by the parent's id.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    ::setpgid(0, 0);
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) ::sigaction(s, &plain, nullptr);
    const auto fail = [&] {
      const char failed = 1;
      [[maybe_unused]] const ssize_t n = ::write(ready[1], &failed, 1);
      ::_exit(127);
    };
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int e = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) fail();
    if (::chdir(dirPath.c_str()) != 0) fail();
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv[0], argv.data(), environ);
    fail();
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::close(ready[1]);
  if (pid < 0) {
    ::close(ready[0]);
    return -1;
  }
  // Also here, so that the group exists before anyone signals it.
  ::setpgid(pid, pid);
  char failed = 0;
  ssize_t n;
  while ((n = ::read(ready[0], &failed, 1)) < 0 && errno == EINTR) {
  }
  ::close(ready[0]);
  if (n != 0) {
    WaitChild(pid);
    return -1;
  }
  return pid;
}

int WaitChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void SignalChild(pid_t pid, int signal) {
  if (pid > 0) ::kill(-pid, signal);
}

fs::path OwnExecutable() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path("quenzary") : self;
}

}  // namespace quenzary::serve
