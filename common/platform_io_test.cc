#include "quenzary/platform_io.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "quenzary/entry.h"
#include "quenzary/test_support.h"

namespace quenzary {
namespace {

// Standard error redirected into a fresh pipe for the life of the object;
// `closeReader` closes the reading end at once, as a log reader that has
// exited would.
class PipeOnStderr {
 public:
  explicit PipeOnStderr(bool closeReader) : saved_(::dup(2)) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    reader_ = fds[0];
    if (closeReader) {
      ::close(reader_);
      reader_ = -1;
    }
    ::dup2(fds[1], 2);
    ::close(fds[1]);
  }
  ~PipeOnStderr() {
    ::dup2(saved_, 2);
    ::close(saved_);
    if (reader_ >= 0) ::close(reader_);
  }
  std::string Received() {
    char buffer[256];
    const ssize_t n = ::read(reader_, buffer, sizeof buffer);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  }

 private:
  int saved_;
  int reader_;
};

volatile sig_atomic_t pipeSignals = 0;
void CountPipeSignal(int) { pipeSignals = pipeSignals + 1; }

bool Pending(int signal) {
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  return sigismember(&pending, signal);
}

TEST(WriteDiagnosticLine, WritesOneLineAndSurvivesAReaderThatHasGone) {
  {
    PipeOnStderr pipe(false);
    WriteDiagnosticLine("IN_FM.txt: C15: refused");
    EXPECT_EQ(pipe.Received(), "IN_FM.txt: C15: refused\n");
  }

  // The caller's own handler and mask: neither is disturbed, and the
  // handler never sees a SIGPIPE of ours.
  struct sigaction counting {}, previous {};
  counting.sa_handler = CountPipeSignal;
  sigemptyset(&counting.sa_mask);
  ASSERT_EQ(sigaction(SIGPIPE, &counting, &previous), 0);
  sigset_t usr1, callerMask, mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &callerMask);
  pipeSignals = 0;
  {
    PipeOnStderr closed(true);
    WriteDiagnosticLine("IN_FM.txt: C15: refused");
  }
  EXPECT_EQ(pipeSignals, 0);
  EXPECT_FALSE(Pending(SIGPIPE));
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_TRUE(sigismember(&mask, SIGUSR1));
  EXPECT_FALSE(sigismember(&mask, SIGPIPE));
  struct sigaction now {};
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, &CountPipeSignal);

  // A SIGPIPE the caller already had pending stays the caller's.
  sigset_t pipeSet;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, nullptr);
  ::raise(SIGPIPE);
  {
    PipeOnStderr closed(true);
    WriteDiagnosticLine("again");
  }
  EXPECT_TRUE(Pending(SIGPIPE));
  pthread_sigmask(SIG_UNBLOCK, &pipeSet, nullptr);  // delivered now
  EXPECT_EQ(pipeSignals, 1);

  pthread_sigmask(SIG_SETMASK, &callerMask, nullptr);
  sigaction(SIGPIPE, &previous, nullptr);
}

namespace fs = std::filesystem;

// A refusal removes every result sheet it can and names in its one line
// those it cannot, with the reason (here a directory where a sheet was;
// tools/check-host.sh tries a directory that may not be written).
TEST(ReportRefusal, NamesTheSheetsItCouldNotRemove) {
  const fs::path dir = test::FreshDir("refusal");
  const std::string stale = (dir / "OUT_MR.xls").string(), held = (dir / "OUT_M.xls").string();
  std::ofstream(stale) << "stale\n";
  fs::create_directories(dir / "OUT_M.xls" / "inside");
  std::string reported;
  {
    PipeOnStderr pipe(false);
    ReportRefusal("IN_FM.txt: C15: refused", {stale, (dir / "never-written.xls").string(), held});
    reported = pipe.Received();
  }
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(reported, "IN_FM.txt: C15: refused; the result sheet " + held +
                          " of an earlier run could not be removed: " + std::strerror(EISDIR) + "\n");
  EXPECT_EQ(RemoveFile((dir / "never-written.xls").string()), 0);
}

// What a sheet path may name besides a file; none of them may make the
// open wait (a FIFO without a writer would, opened the usual way).
TEST(OpenRegularFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
  const fs::path dir = test::FreshDir("kinds");
  const fs::path fifo = dir / "fifo.txt", socketPath = dir / "socket.txt", file = dir / "IN_FM.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::ofstream(file) << "a\tb\n";
  fs::create_symlink(fifo, dir / "link-to-fifo.txt");

  const struct {
    fs::path path;
    std::string problem;
  } cases[] = {
      {fifo, "not a regular file (a FIFO)"},
      {dir / "link-to-fifo.txt", "not a regular file (a FIFO)"},
      {dir, "not a regular file (a directory)"},
      {"/dev/null", "not a regular file (a character device)"},
      {socketPath, "not a regular file (a socket)"},
      {dir / "missing.txt", "cannot open the sheet: No such file or directory"},
  };
  ::alarm(60);  // a hang ends the test rather than the suite's patience
  for (const auto& c : cases) {
    QUENZARY_EXPECT_THROW_MSG(OpenRegularFile(c.path.string(), "the sheet"), RunError,
                              c.path.string() + ": " + c.problem);
  }
  const FilePtr opened = OpenRegularFile(file.string(), "the sheet");
  std::string line;
  EXPECT_TRUE(ReadLine(opened.get(), line));
  EXPECT_EQ(line, "a\tb");
  EXPECT_FALSE(ReadLine(opened.get(), line));
  ::alarm(0);
  ::close(listener);
}

}  // namespace
}  // namespace quenzary
