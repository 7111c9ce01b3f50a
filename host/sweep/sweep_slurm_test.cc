#include "sweep_slurm.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "quenzary/test_support.h"
#include "sweep_error.h"

namespace quenzary::sweep::slurm {
namespace {

using test::FreshDir;

TEST(SlurmArray, IndicesAsRanges) {
  const struct {
    std::vector<std::int64_t> indices;
    const char* text;
  } cases[] = {
      {{0}, "0"},
      {{0, 1, 2, 3}, "0-3"},
      {{0, 1, 2, 3, 7, 9, 10, 11, 12}, "0-3,7,9-12"},
      {{4, 6, 8}, "4,6,8"},
  };
  for (const auto& c : cases) EXPECT_EQ(ArrayIndices(c.indices), c.text);
}

TEST(SlurmArray, DefaultChunkKeepsTheTasksFewAndNotTiny) {
  const struct {
    std::int64_t cases, maxTasks, chunk;
  } cases[] = {
      {1, 1000, 1},         {7, 1000, 7},         {10, 1000, 10},
      {200, 1000, 10},      {100000, 1000, 100},  {100001, 1000, 101},
      {5000, 100, 50},  // a cluster that takes fewer array indices
  };
  for (const auto& c : cases)
    EXPECT_EQ(DefaultChunk(c.cases, c.maxTasks), c.chunk) << c.cases << " cases, " << c.maxTasks << " tasks";
}

TEST(SlurmOptions, OneLinePerOptionWithItsValue) {
  EXPECT_EQ(OptionLines(""), std::vector<std::string>{});
  EXPECT_EQ(OptionLines("--partition=p --time=1:00:00"),
            (std::vector<std::string>{"--partition=p", "--time=1:00:00"}));
  EXPECT_EQ(OptionLines("-p short  -t 10 --exclusive"), (std::vector<std::string>{"-p short", "-t 10", "--exclusive"}));
  // Values with blanks or quotes are written as sbatch reads them back.
  EXPECT_EQ(OptionLines("--comment='two words' -J \"a b\" --comment=\"it's\""),
            (std::vector<std::string>{"--comment=\"two words\"", "-J \"a b\"", "--comment=\"it's\""}));
  // A line end would write a line of shell that runs on the node.
  for (const char* refused : {"--array=1-3", "-a 1", "--wait", "p", "--comment='open", "--comment='a\nb'",
                              "--comment=a\ntouch /tmp/x", "-J a\x1b[2J", "--comment=\"a'\"'\"'"})
    EXPECT_THROW(OptionLines(refused), SweepError) << refused;
}

// Runs sweep.sbatch as a task of the array would, with `program` standing
// for quenzary; returns its exit status and what it printed.
int RunTask(const fs::path& script, int task, std::string& output) {
  ::setenv("SWEEP_SCRIPT", script.c_str(), 1);
  const std::string command = "SLURM_ARRAY_TASK_ID=" + std::to_string(task) + " bash \"$SWEEP_SCRIPT\" 2>&1";
  std::FILE* p = popen(command.c_str(), "r");
  output.clear();
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p)) output += buffer;
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SlurmScript, EachTaskRunsItsChunkOfTheSweepInDir) {
  // A directory whose name a shell and Slurm's file patterns must both take literally.
  const fs::path dir = FreshDir("slurm script") / "it's 100%";
  fs::create_directories(dir);
  std::ofstream(dir / "sweep.def") << "definition\n";
  const std::string text = BatchScript("/bin/echo", dir.string(), 25, 10, "0-2%32", {"--partition=p", "-t 10"});
  EXPECT_NE(text.find("\n#SBATCH --array=0-2%32\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n#SBATCH --output=\"" + dir.parent_path().string() + "/it's 100%%/slurm/%A_%a.log\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n#SBATCH --partition=p\n#SBATCH -t 10\n"), std::string::npos) << text;
  const fs::path script = dir / "sweep.sbatch";
  std::ofstream(script) << text;

  std::string output;
  ASSERT_EQ(RunTask(script, 0, output), 0) << output;
  EXPECT_EQ(output, "sweep " + dir.string() + " --run-cases 1-10 --jobs 1\n");
  ASSERT_EQ(RunTask(script, 2, output), 0) << output;
  EXPECT_EQ(output, "sweep " + dir.string() + " --run-cases 21-30 --jobs 1\n") << "the last task's range ends past the last case";

  fs::remove(dir / "sweep.def");
  EXPECT_EQ(RunTask(script, 1, output), 66);
  EXPECT_NE(output.find("does not see " + dir.string()), std::string::npos) << output;
}

TEST(SlurmTasks, TheTasksThatEndedWithoutTheirCases) {
  // scontrol show job ID -o of an array: one line per task; a meta-record for those not started.
  const std::string scontrol =
      "JobId=12 ArrayJobId=12 ArrayTaskId=3-5%2 JobName=quenzary-sweep-s JobState=PENDING Reason=JobArrayTaskLimit "
      "ExitCode=0:0 NodeList=(null)\n"
      "JobId=13 ArrayJobId=12 ArrayTaskId=0 JobState=COMPLETED Reason=None ExitCode=0:0 NodeList=n1\n"
      "JobId=14 ArrayJobId=12 ArrayTaskId=1 JobState=CANCELLED Reason=None ExitCode=0:15 ReqNodeList=(null) "
      "NodeList=n2\n"
      "JobId=15 ArrayJobId=12 ArrayTaskId=2 JobState=FAILED Reason=JobLaunchFailure ExitCode=0:53 NodeList=n1\n"
      "JobId=16 ArrayJobId=12 ArrayTaskId=6 JobState=TIMEOUT Reason=TimeLimit ExitCode=0:0 NodeList=n3\n"
      "JobId=17 ArrayJobId=12 ArrayTaskId=7 JobState=FAILED Reason=NonZeroExitCode ExitCode=66:0 NodeList=n4\n"
      "JobId=18 ArrayJobId=12 ArrayTaskId=8-9,12-16:2%2 JobState=CANCELLED Reason=JobHeldUser ExitCode=0:0 "
      "NodeList=\n";
  const std::vector<EndedTask> ended = EndedBadly(scontrol);
  ASSERT_EQ(ended.size(), 9u);
  std::vector<std::int64_t> neverStarted;
  for (std::size_t i = 4; i < ended.size(); ++i) neverStarted.push_back(ended[i].task);
  EXPECT_EQ(neverStarted, (std::vector<std::int64_t>{8, 9, 12, 14, 16}));
  EXPECT_EQ(ended[0].task, 1);
  EXPECT_EQ(ended[0].node, "n2");
  // The id given again to another job: none of its tasks are the sweep's.
  EXPECT_EQ(EndedBadly(scontrol, "quenzary-sweep-s").size(), 0u);  // the tasks above name no job but task 3-5's
  EXPECT_EQ(EndedBadly("JobId=14 ArrayTaskId=1 JobName=other JobState=CANCELLED NodeList=n2\n", "quenzary-sweep-s").size(), 0u);
  EXPECT_EQ(EndedBadly("JobId=14 ArrayTaskId=1 JobName=quenzary-sweep-s JobState=CANCELLED NodeList=n2\n",
                       "quenzary-sweep-s").size(), 1u);

  const struct {
    std::size_t i;
    const char* says;
  } messages[] = {
      {0, "Slurm task 12_1 on n2 ended CANCELLED (exit code 0:15) without a result for this case "
          "(its log: /shared/s/slurm/12_1.log); submitting the sweep again runs it"},
      {1, "Slurm task 12_2 on n1 could not find the sweep's directory /shared/s: the node does not see it; put it on "
          "a file system the nodes share and submit the sweep again"},
      {2, "Slurm task 12_6 on n3 ended TIMEOUT without a result for this case (its log: /shared/s/slurm/12_6.log); "
          "submitting the sweep again runs it"},
      {3, "Slurm task 12_7 on n4 could not find the sweep's directory /shared/s: the node does not see it; put it on "
          "a file system the nodes share and submit the sweep again"},
      {4, "Slurm task 12_8 ended CANCELLED before it started; submitting the sweep again runs it"},
  };
  for (const auto& m : messages) EXPECT_EQ(TaskMessage("12", ended[m.i], "/shared/s"), m.says);
}

}  // namespace
}  // namespace quenzary::sweep::slurm
