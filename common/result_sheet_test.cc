/*
 * Tests ResultSheet, which writes a results sheet through a temporary file and puts it in place of
 * the old sheet only on Close. The tests cover printf-style formatting with three-digit exponents
 * and CR LF line ends, replacing the old sheet, and cleaning up temporaries left by killed
 * processes. They also check that write failures and abandoned sheets leave nothing behind, and
 * that output stays independent of the locale. A final test checks FormatReal against snprintf.
 */
#include "quenzary/result_sheet.h"

#include <gtest/gtest.h>

#include "quenzary/test_support.h"
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <csignal>
#include <sys/resource.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "quenzary/entry.h"
#include "quenzary/platform_io.h"
#include "quenzary/sheet.h"
#include "quenzary/sjis.h"

namespace quenzary {
namespace {

namespace fs = std::filesystem;
using quenzary::test::Slurp;
using quenzary::test::FreshDir;

// Close is needed before reading back, because until then the bytes sit in the temporary file, not
// at the path.
std::string Formatted(const char* format, double v) {
  const fs::path path = FreshDir("format") / "OUT_M.xls";
  ResultSheet sheet(path.string());
  sheet.Printf(format, v);
  sheet.Close();
  return Slurp(path);
}

// The exponent is always padded to three digits (E+001), a bare LF becomes CR LF, and infinity
// shows as INF under %E but as -inf under %f.
TEST(ResultSheet, FormatsAsTheSheetsAlwaysShowedThem) {
  struct Case {
    const char* format;
    double value;
    std::string text;
  } cases[] = {
      {"%f", 0.5, "0.500000"},
      {"%f", 12, "12.000000"},
      {"%f", 1e-7, "0.000000"},
      {"%f", -2.25, "-2.250000"},
      {"%10.6f", 1.5, "  1.500000"},
      {"%10.6f", -123.25, "-123.250000"},
      {"%E", 12, "1.200000E+001"},
      {"%E", 0.001, "1.000000E-003"},
      {"%E", 0, "0.000000E+000"},
      {"%E", 1e300, "1.000000E+300"},
      {"%E", -1e-310, "-1.000000E-310"},
      {"%E\t", 2, "2.000000E+000\t"},
      {"%15E|", 1, "  1.000000E+000|"},
      {"%E", 1.0 / 0.0, "INF"},
      {"%f", -1.0 / 0.0, "-inf"},
      {"%f\n", 1, "1.000000\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Formatted(c.format, c.value), c.text) << c.format;
}

// The integer part of 1e300 has 301 digits, and ".000000" adds 7 bytes, so the field is not cut to
// any fixed width. The largest double needs a sign, 309 digits and 7 more bytes.
TEST(ResultSheet, HugeValuesAreWrittenWhole) {
  const std::string text = Formatted("%f", 1e300);
  EXPECT_EQ(text.size(), 301u + 7u);
  EXPECT_EQ(text.substr(0, 4), "1000");
  EXPECT_EQ(text.substr(text.size() - 7), ".000000");
  const std::string max = Formatted("%f", -1.7976931348623157e308);
  EXPECT_EQ(max.size(), 1u + 309u + 7u);
}

TEST(ResultSheet, LinesEndInCrLfAndHeadersKeepTheirBytes) {
  const fs::path path = FreshDir("crlf") / "OUT_M.xls";
  // The header's byte form is written unchanged apart from its LF. The last check only ties it to
  // its UTF-8 form.
  const HeaderText header{"\x8e\x9e\x8a\xd4(s)\t\xb6\xde\n", "時間(s)\tｶﾞ\n"};
  ResultSheet sheet(path.string());
  sheet.Write(header);
  sheet.Printf("%f\t%d\t%s\n", 1.0, -3, "x");
  EXPECT_EQ(sheet.Close(), 0);
  EXPECT_EQ(Slurp(path), "\x8e\x9e\x8a\xd4(s)\t\xb6\xde\r\n1.000000\t-3\tx\r\n");
  EXPECT_EQ(SjisToUtf8(header.sjis), header.utf8);
}

// Counts every entry in the directory, so that a leftover named temporary file shows up as one
// extra.
std::size_t Entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(ResultSheet, ReplacesTheOldSheetAndLeavesNoTemporaryFile) {
  // Unnamed temporary files, and the named ones of file systems without them.
  for (const bool unnamed : {true, false}) {
    // The switch set here stays set beyond this test, which is why it is set back to true after
    // the loop.
    AllowUnnamedTemporaryFiles(unnamed);
    const fs::path dir = FreshDir("replace");
    const fs::path path = dir / "OUT_M.xls";
    std::ofstream(path) << "old sheet that is longer than the new one\n";
    ResultSheet sheet(path.string());
    sheet.Write("new\n");
    // Until the close the old sheet stands unchanged, and an unnamed
    // temporary file does not show in the directory.
    EXPECT_EQ(Slurp(path), "old sheet that is longer than the new one\n");
    // With unnamed files only the old sheet is listed; a named temporary is a second entry.
    EXPECT_EQ(Entries(dir), unnamed ? 1u : 2u);
    sheet.Close();
    // The shorter new sheet replaces the old one wholly, with no tail of the longer old bytes
    // left.
    EXPECT_EQ(Slurp(path), "new\r\n");
    EXPECT_EQ(Entries(dir), 1u);
  }
  AllowUnnamedTemporaryFiles(true);
}

// A run stopped by a real signal while it writes its sheet: a child process
// writes without end and is sent the signal, or runs into a file-size limit
// (SIGXFSZ). An unnamed temporary file leaves nothing; a named one is left
// and the next sheet written in the directory removes it.
TEST(ResultSheet, ARunKilledWhileWritingLeavesNothingOnceTheNextRunStarts) {
  // The child writes without end. The pipe tells the parent when 100000 lines are written, so the
  // signal lands in the middle of writing.
  for (const bool unnamed : {true, false}) {
    for (const int signal : {SIGINT, SIGTERM, SIGKILL, SIGXFSZ}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + " temporary, signal " + std::to_string(signal));
      const fs::path dir = FreshDir("killed");
      const fs::path path = dir / "OUT_M.xls";
      std::ofstream(path) << "earlier run\n";
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // Handlers and the signal mask are inherited through fork; they are reset here so the
        // signal's default action kills the child.
        for (const int s : {SIGINT, SIGTERM, SIGXFSZ}) std::signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (signal == SIGXFSZ) {
          // With a 1 MiB limit, a write past it raises SIGXFSZ, whose default action kills the
          // child without the parent sending anything.
          const struct rlimit limit{1 << 20, 1 << 20};
          setrlimit(RLIMIT_FSIZE, &limit);
        }
        AllowUnnamedTemporaryFiles(unnamed);
        try {
          ResultSheet sheet(path.string());
          for (long i = 0;; ++i) {
            sheet.Printf("%f\t%E\n", i * 0.001, i * 0.5);
            // If the ready byte cannot be written, the loop ends. The child then reaches _exit(3),
            // and the WTERMSIG check fails.
            if (i == 100000 && ::write(ready[1], "w", 1) != 1) break;
          }
        } catch (...) {
        }
        ::_exit(3);
      }
      ::close(ready[1]);
      char byte;
      // The parent has closed its write end. If the child dies before writing the byte, read
      // returns 0 and the assertion fails instead of hanging.
      if (signal != SIGXFSZ) {
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::kill(child, signal);
      }
      ::close(ready[0]);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;

      // The old sheet must stand unchanged. A named temporary is left behind as the second entry.
      EXPECT_EQ(Slurp(path), "earlier run\n");
      EXPECT_EQ(Entries(dir), unnamed ? 1u : 2u);
      AllowUnnamedTemporaryFiles(unnamed);
      // Opening the next sheet in the same directory is what removes the dead child's named
      // temporary.
      ResultSheet next(path.string());
      next.Write("next\n");
      next.Close();
      AllowUnnamedTemporaryFiles(true);
      EXPECT_EQ(Slurp(path), "next\r\n");
      EXPECT_EQ(Entries(dir), 1u);
    }
  }
}

TEST(ResultSheet, KeepsTheTemporariesOfLiveProcessesAndOtherFiles) {
  const fs::path dir = FreshDir("live");
  const std::string own = std::to_string(::getpid());
  // Each name is kept for a reason: a live process (pid 1 or this test's own pid), a missing or
  // malformed pid, another sheet's name, an extra suffix, or no relation to the sheet at all.
  const std::vector<std::string> kept = {
      "OUT_M.xls.tmp1-0",  // init is alive
      "OUT_M.xls.tmp" + own + "-7",
      "OUT_M.xls.tmp",
      "OUT_M.xls.tmp99x-1",
      "OUT_MR.xls.tmp999999999-0",
      "OUT_M.xls.tmp999999999-0.keep",
      "notes.txt",
  };
  for (const std::string& name : kept) std::ofstream(dir / name) << "x";
  ResultSheet sheet((dir / "OUT_M.xls").string());
  sheet.Close();
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
}

// A sheet destroyed without Close leaves neither a temporary file nor a sheet.
TEST(ResultSheet, AbandonedSheetLeavesNothing) {
  const fs::path dir = FreshDir("abandon");
  {
    ResultSheet sheet((dir / "OUT_M.xls").string());
    sheet.Write("half\n");
  }
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST(ResultSheet, RefusesADirectoryItCannotWriteInto) {
  const fs::path path = fs::path(testing::TempDir()) / "no-such-dir" / "OUT_M.xls";
  // The constructor already fails, since nothing can be created in a missing directory.
  EXPECT_THROW(ResultSheet sheet(path.string()), RunError);
}

TEST(ResultSheet, AnIncompleteWriteIsAFailureNotASheet) {
  const fs::path dir = FreshDir("incomplete");
  const fs::path path = dir / "OUT_M.xls";
  std::ofstream(path) << "stale sheet of an earlier run\n";
  // Limit the size of files this process may write, as a full disk would.
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the test
  // process. The limit is set back before the checks so later tests can write.
  std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  bool refused = false;
  try {
    ResultSheet sheet(path.string());
    for (int i = 0; i < 100000; ++i) sheet.Printf("%f\n", i * 1.0);
    sheet.Close();
  } catch (const RunError& e) {
    refused = true;
  }
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_TRUE(refused);
  // A failed write also removes the stale sheet, so no earlier run's results can be taken for this
  // run's.
  EXPECT_TRUE(fs::is_empty(dir)) << "neither the stale sheet nor a temporary file may remain";
}

TEST(Locale, DecimalCommaLocaleStillReadsAndWritesPoints) {
  const fs::path dir = FreshDir("locale");
  // The comma locale is built into the test directory, and LOCPATH points setlocale there. Where
  // localedef is not available the test is skipped.
  const std::string command = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() +
                              "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0 || !fs::exists(dir / "de_DE.UTF-8"))
    GTEST_SKIP() << "cannot build a decimal-comma locale here";
  setenv("LOCPATH", dir.c_str(), 1);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  char probe[32];
  std::snprintf(probe, sizeof probe, "%f", 0.5);
  EXPECT_STREQ(probe, "0,500000");  // the host's locale is really in force

  EXPECT_EQ(ParseReal("0.5"), 0.5);
  const fs::path path = dir / "OUT_M.xls";
  {
    // The sheet is written inside a CLocaleScope; the check below expects points in the numbers.
    CLocaleScope c;
    ResultSheet sheet(path.string());
    sheet.Printf("%f\t%E\n", 0.5, 1234.5);
    sheet.Close();
  }
  EXPECT_EQ(Slurp(path), "0.500000\t1.234500E+003\r\n");
  // Puts back the C locale and drops LOCPATH so the tests that follow are unaffected.
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
}

}  // namespace
}  // namespace quenzary

namespace quenzary {
namespace {

// The fast conversions must print exactly what C's printf prints.
TEST(FormatReal, AgreesWithPrintfOverTheWholeRange) {
  // A fixed seed makes the sequence the same on every run, so a failing value can be reproduced.
  std::uint64_t seed = 88172645463325252ull;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  const char* directives[] = {"%f", "%10.6f", "%E"};
  char fast[kMaxField], slow[kMaxField];
  for (int i = 0; i < 200000; ++i) {
    double v;
    // Case 1 of i mod 4 gives multiples of 1/128 between about -7.8 and 7.8, whose decimal digits
    // end exactly on rounding ties. Case 3 reinterprets raw bits, which includes NaN, infinities
    // and subnormals. Even cases scale six-decimal values by 10^-6 to 10^6.
    if (i % 4 == 1) {
      v = static_cast<double>(static_cast<std::int64_t>(next() % 2001) - 1000) / 128.0;  // exact ties
    } else if (i % 2) {
      const std::uint64_t bits = next();
      std::memcpy(&v, &bits, sizeof v);  // any bit pattern, huge and tiny included
    } else {
      v = static_cast<double>(static_cast<std::int64_t>(next() % 20000001) - 10000000) / 1000000.0 *
          std::pow(10.0, static_cast<int>(next() % 13) - 6);  // values near rounding ties
    }
    for (const char* directive : directives) {
      const std::size_t n = FormatReal(directive, std::strlen(directive), v, fast);
      std::snprintf(slow, sizeof slow, directive, v);
      std::string expected = slow;
      // snprintf prints two exponent digits where the sheet prints three. For example
      // "1.000000E+05" has 4 bytes from the E, so a 0 goes after the sign to give "E+005".
      if (directive[1] == 'E') {
        const std::size_t e = expected.find('E');
        if (e != std::string::npos && expected.size() - e == 4) expected.insert(e + 2, "0");
      }
      ASSERT_EQ(std::string(fast, n), expected) << directive << " of " << v;
    }
  }
}

}  // namespace
}  // namespace quenzary
