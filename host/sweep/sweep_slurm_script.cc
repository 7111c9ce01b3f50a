#include "sweep_slurm_script.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "sweep_error.h"
#include "sweep_paths.h"

namespace quenzary::sweep::slurm {

std::string ShellQuote(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string SbatchQuote(const std::string& text) {
  if (text.find('"') == std::string::npos) return '"' + text + '"';
  if (text.find('\'') == std::string::npos) return "'" + text + "'";
  throw SweepError(text + ": a path that holds both quote characters cannot be written in an #SBATCH line");
}

std::string JobName(const std::filesystem::path& dir) {
  std::string name = "quenzary-sweep-";
  for (char c : dir.filename().string())
    name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ? c : '_';
  return name;
}


void CheckDirName(const std::string& dir) {
  for (char c : dir)
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      throw SweepError(dir + ": a directory whose name holds a backslash or a control character cannot be "
                       "written in a Slurm batch script; move the sweep to a directory without one");
}

std::string ArrayIndices(const std::vector<std::int64_t>& indices) {
  std::string text;
  for (std::size_t i = 0; i < indices.size();) {
    std::size_t j = i;
    while (j + 1 < indices.size() && indices[j + 1] == indices[j] + 1) ++j;
    if (!text.empty()) text += ',';
    text += std::to_string(indices[i]);
    if (j > i) {
      text += '-';
      text += std::to_string(indices[j]);
    }
    i = j + 1;
  }
  return text;
}

std::int64_t DefaultChunk(std::int64_t cases, std::int64_t maxTasks) {
  const std::int64_t fewest = (cases + maxTasks - 1) / maxTasks;
  return std::max<std::int64_t>({1, fewest, std::min<std::int64_t>(10, cases)});
}

std::vector<std::string> OptionLines(const std::string& options) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : options) {
    const unsigned char b = static_cast<unsigned char>(c);
    // A line end would start a line of the script that runs on the node.
    if ((b < 0x20 && !(c == '\t' && !quote)) || b == 0x7f)
      throw SweepError("--slurm-opt: a control character (byte " + std::to_string(b) +
                       ") in the options; give them on one line");
    if (quote) {
      if (c == quote) quote = 0;
      else word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quote) throw SweepError("--slurm-opt: a quote is not closed: " + options);
  if (inWord) words.push_back(word);

  // sbatch splits an #SBATCH line at blanks, quotes grouping: a value
  // with blanks or quotes is written in quotes.
  auto quoted = [](const std::string& value) {
    return value.find_first_of(" \t\"'") == std::string::npos && !value.empty() ? value : SbatchQuote(value);
  };
  std::vector<std::string> lines;
  for (const std::string& w : words) {
    if (!w.empty() && w[0] == '-') {
      const std::size_t eq = w.find('=');
      const std::string name = w.substr(0, eq);
      for (const char* own : {"-a", "--array", "--wait", "-W", "--parsable"})
        if (name == own)
          throw SweepError("--slurm-opt: " + name + " is the sweep's own (the array comes from --chunk and --jobs)");
      std::string line = name;
      if (eq != std::string::npos) {
        line += '=';
        line += quoted(w.substr(eq + 1));
      }
      lines.push_back(std::move(line));
    } else if (lines.empty()) {
      throw SweepError("--slurm-opt: '" + w + "' is no option (sbatch options begin with -)");
    } else {
      lines.back() += ' ';
      lines.back() += quoted(w);
    }
  }
  return lines;
}

std::string BatchScript(const std::string& program, const std::string& dir, std::int64_t cases,
                        std::int64_t chunk, const std::string& array, const std::vector<std::string>& optionLines) {
  // The directory's own % signs doubled; %A (the job) and %a (the task) are Slurm's patterns.
  std::string escaped;
  for (char c : dir) escaped += c == '%' ? std::string("%%") : std::string(1, c);
  escaped += std::string("/") + kSlurmDir + "/%A_%a.log";
  std::ostringstream s;
  s << "#!/bin/bash\n"
    << "# The cases of the sweep in " << dir << " as a Slurm job array: task i runs\n"
    << "# cases i*" << chunk << "+1 to i*" << chunk << "+" << chunk << " of " << cases
    << ", each recorded in results/ as it finishes.\n"
    << "# 'quenzary sweep DIR --slurm' submits it with the tasks whose cases have no\n"
    << "# result yet (sbatch --array=...); submitted as it is, every task runs and\n"
    << "# skips the cases already recorded.\n"
    << "#SBATCH --job-name=" << JobName(dir) << "\n"
    << "#SBATCH --array=" << array << "\n"
    << "#SBATCH --output=" << SbatchQuote(escaped) << "\n";
  for (const std::string& line : optionLines) s << "#SBATCH " << line << "\n";
  s << "dir=" << ShellQuote(dir) << "\n"
    << "first=$((SLURM_ARRAY_TASK_ID * " << chunk << " + 1))\n"
    << "last=$((first + " << chunk - 1 << "))\n"
    << "if [ ! -f \"$dir/" << kDefinitionFile << "\" ]; then\n"
    << "  echo \"quenzary sweep: $(hostname) does not see $dir\" >&2\n"
    << "  exit " << kNoDirStatus << "\n"
    << "fi\n"
    << "exec " << ShellQuote(program) << " sweep \"$dir\" --run-cases \"$first-$last\" --jobs \"${SLURM_CPUS_PER_TASK:-1}\"\n";
  return s.str();
}

std::vector<EndedTask> EndedBadly(const std::string& scontrolOutput, const std::string& jobName) {
  std::vector<EndedTask> ended;
  std::istringstream lines(scontrolOutput);
  std::string line;
  while (std::getline(lines, line)) {
    std::string task, state, exitCode, reason, node, name, submit;
    std::istringstream words(line);
    std::string w;
    while (words >> w) {
      const std::size_t eq = w.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = w.substr(0, eq), value = w.substr(eq + 1);
      if (key == "ArrayTaskId") task = value;
      else if (key == "JobState") state = value;
      else if (key == "ExitCode") exitCode = value;
      else if (key == "Reason") reason = value;
      else if (key == "NodeList") node = value;
      else if (key == "JobName") name = value;
      else if (key == "SubmitTime") submit = value;
    }
    if (!jobName.empty() && name != jobName) continue;  // a job id the cluster gave again: not ours
    static const char* const kBad[] = {"FAILED",        "CANCELLED", "TIMEOUT",   "NODE_FAIL",
                                       "PREEMPTED",     "BOOT_FAIL", "DEADLINE",  "OUT_OF_MEMORY"};
    if (task.empty() || std::find(std::begin(kBad), std::end(kBad), state) == std::end(kBad)) continue;
    if (node == "(null)") node.clear();
    // One task ("3"), or the tasks that never started, as one record: "4-9:2,12%8".
    task = task.substr(0, task.find('%'));
    std::istringstream items(task);
    std::string item;
    while (std::getline(items, item, ',')) {
      long long first = 0, last = 0, step = 1;
      char dash = 0, colon = 0;
      std::istringstream in(item);
      if (!(in >> first)) continue;
      last = first;
      if (in >> dash && (dash != '-' || !(in >> last) || (in >> colon && (colon != ':' || !(in >> step))))) continue;
      for (long long i = first; i <= last && step > 0; i += step) ended.push_back({i, state, exitCode, reason, node});
    }
  }
  return ended;
}

std::string TaskMessage(const std::string& job, const EndedTask& t, const std::string& dir) {
  const std::string name = "Slurm task " + job + "_" + std::to_string(t.task);
  const std::string on = t.node.empty() ? "" : " on " + t.node;
  if (t.reason == "JobLaunchFailure" || t.exitCode == std::to_string(kNoDirStatus) + ":0")
    return name + on + " could not find the sweep's directory " + dir +
           ": the node does not see it; put it on a file system the nodes share and submit the sweep again";
  if (t.node.empty()) return name + " ended " + t.state + " before it started; submitting the sweep again runs it";
  std::string message = name + on + " ended " + t.state;
  if (!t.exitCode.empty() && t.exitCode != "0:0") message += " (exit code " + t.exitCode + ")";
  return message + " without a result for this case (its log: " + dir + "/" + kSlurmDir + "/" + job + "_" +
         std::to_string(t.task) + ".log); submitting the sweep again runs it";
}


}  // namespace quenzary::sweep::slurm
