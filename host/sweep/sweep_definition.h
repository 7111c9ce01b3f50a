// The definition of a sweep as DIR/sweep.def holds it: everything that
// decides which cases run and what is recorded of them, in canonical text
// (parameters by their keys, values as their parsed text, sheets by their
// fingerprints), so that the same sweep given again reads the same, and a
// different one can say how it differs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenzary::sweep {

// Which cases keep their directories (sheets and result sheets).
enum class Keep { kAll, kFailed, kNone };
const char* KeepName(Keep keep);
bool ParseKeep(std::string_view name, Keep& keep);

// FNV-1a, 64 bits: a fingerprint of sheets and records, not a defence.
std::uint64_t Fingerprint(std::string_view bytes, std::uint64_t hash = 0xcbf29ce484222325ULL);
std::string Hex(std::uint64_t value);

struct Definition {
  std::string module;
  int mode = 0;
  std::vector<std::pair<std::string, std::string>> sheets;  // file name, fingerprint of its bytes
  std::vector<std::pair<std::string, std::string>> sets;    // parameter key, values
  bool hasCases = false;
  std::string casesFingerprint;
  std::string indexFingerprint;        // of cases.idx; empty in sweeps prepared before it was kept
  std::int64_t casesRows = 0;
  std::vector<std::string> casesKeys;  // the parameters of the cases file's columns
  std::int64_t random = 0;             // draws, 0 for none
  std::uint64_t seed = 0;
  std::vector<std::pair<std::string, std::string>> vary;      // parameter key, distribution
  std::vector<std::pair<std::string, std::string>> settings;  // setting name, values
  Keep keep = Keep::kFailed;
  std::int64_t cases = 0;  // how many there are (follows from the rest)
  // The version of the module's key-figure definitions its records hold
  // ("figures" line, written when not 1; a definition without one is 1).
  // Not part of what makes two sweeps the same: a sweep recorded with
  // other definitions is brought up to date or refused (sweep_versions.h).
  int figures = 1;

  // Tab-separated lines "key<TAB>fields", the first naming the format.
  std::string Text() const;
  // Throws SweepError for a text that is no definition.
  static Definition Parse(std::string_view text);
  // Empty when `given` is the same sweep; otherwise one line per
  // difference, this definition's side ("in DIR") against `given`'s.
  std::string Differences(const Definition& given) const;
};

}  // namespace quenzary::sweep
