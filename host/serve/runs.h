// Runs of a module started from the page: each in a directory the server
// chooses, <work>/runs/<id>/, as a child process `quenzary run` started by a
// worker thread (never the thread that took the request), one run of a
// module at a time. What a run left is kept in its run.json, so that the
// runs of earlier sessions show again.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "quenzary/module.h"
#include "sheet_form.h"

namespace quenzary::serve {

namespace fs = std::filesystem;
using nlohmann::json;

// The settings of a request body {NAME: "value"}: checked against the
// module's, as the command line would give them. Throws BadRequest.
std::map<std::string, std::string> SettingsOfRequest(const ModuleDescriptor& m, const json& settings);

// "20261213-003612-7": when a run or sweep was asked for, and a number that
// keeps two in the same second apart; the name of its directory.
std::string NewId(const fs::path& parent);

class Runs {
 public:
  // Runs live in <work>/runs; `program` is the host's executable.
  Runs(fs::path work, fs::path program);
  ~Runs();  // ends the runs still going and waits for their workers

  // Writes the run's sheets and queues it; returns its id. Throws
  // BadRequest, or std::runtime_error when its directory cannot be made.
  std::string Start(const ModuleDescriptor& m, const SheetTexts& sheets,
                    const std::map<std::string, std::string>& settings);
  // [{"id","module","mode","status","started"}], the newest first.
  json List() const;
  // The run's record (see the API), or null for no such run; waits up to
  // `wait` seconds for a queued or running run to end.
  json Get(const std::string& id, double wait = 0) const;
  // The path of the result sheet `name` of run `id`, when the run has one
  // of that name (a name of the module's result sheets); empty otherwise.
  fs::path ResultSheet(const std::string& id, const std::string& name) const;

 private:
  struct Run {
    json record;  // what run.json holds
    fs::path dir;
    std::map<std::string, std::string> settings;
    pid_t pid = -1;
  };
  void Work(std::shared_ptr<Run> run);
  void Finish(Run& run, int status, const fs::path& sheet);
  void Save(const Run& run) const;  // with mutex_ held
  void LoadEarlier();

  fs::path root_, program_;
  mutable std::mutex mutex_;
  mutable std::condition_variable ended_;
  std::map<std::string, std::shared_ptr<Run>> runs_;
  std::map<std::string, std::unique_ptr<std::mutex>> moduleLocks_;
  int workers_ = 0;  // detached, so that an ended one holds nothing; counted, so that ~Runs waits for them
  bool stopping_ = false;
};

}  // namespace quenzary::serve
