// Runs of a module started from the page: each in a directory the server
// chooses, <work>/runs/<id>/, as a child process `quenzary run` started by a
// worker thread (never the thread that took the request), one run of a
// module at a time. What a run left is kept in its run.json, so that the
// runs of earlier sessions show again.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <ctime>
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

// "2026-12-13T00:36:12Z": a time as runs and sweeps show when they started.
std::string Stamp(std::time_t t);

// "20261213-003612-7": when a run or sweep was asked for, and a number that
// keeps two in the same second apart; the name of its directory, which is
// made here (one mkdir, so that no two callers, of this process or of
// another, get the same name) and is empty. Throws ServerFault.
std::string NewId(const fs::path& parent);
// Whether run or sweep id `a` was made before `b`: by their time, then
// by their number (…-9 before …-10).
bool IdBefore(const std::string& a, const std::string& b);

// The most requests that wait for a run (?wait=S) at once; more answer at
// once. The server's pool has this many threads beyond its others, so that
// waiting requests never hold up the rest.
inline constexpr int kMaxWaits = 8;

class Runs {
 public:
  // Runs live in <work>/runs; `program` is the host's executable.
  Runs(fs::path work, fs::path program);
  ~Runs();  // Stop(), and waits for the workers

  // Ends the runs still going: every waiting request answers at once, each
  // run's process group gets SIGTERM, and SIGKILL after `grace` seconds if
  // it has not ended by then. Later runs are refused.
  void Stop(double grace = 2);

  // Writes the run's sheets and queues it; returns its id. Throws
  // BadRequest, or std::runtime_error when its directory cannot be made.
  std::string Start(const ModuleDescriptor& m, const SheetTexts& sheets,
                    const std::map<std::string, std::string>& settings);
  // [{"id","module","mode","status","started"}], the newest first.
  json List() const;
  // The run's record (see the API), or null for no such run; waits up to
  // `wait` seconds for a queued or running run to end (when fewer than
  // kMaxWaits requests wait already; otherwise it answers at once).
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
  mutable int waits_ = 0;  // requests waiting in Get
  bool stopping_ = false;
};

}  // namespace quenzary::serve
