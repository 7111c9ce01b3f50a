#include "sweep_definition.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>

#include "quenzary/result_reader.h"
#include "sweep_error.h"

namespace quenzary::sweep {

namespace {

constexpr char kFormat[] = "quenzary-sweep\t1";

// Each line of the definition under the option that gives it, in order.
std::vector<std::pair<std::string, std::string>> Lines(const Definition& d) {
  std::vector<std::pair<std::string, std::string>> lines;
  lines.push_back({"module", d.module});
  lines.push_back({"mode", std::to_string(d.mode)});
  for (const auto& [file, print] : d.sheets) lines.push_back({"sheet", file + "\t" + print});
  for (const auto& [key, values] : d.sets) lines.push_back({"set", key + "\t" + values});
  if (d.hasCases) {
    std::string keys;
    for (const std::string& k : d.casesKeys) keys += "\t" + k;
    lines.push_back({"cases", d.casesFingerprint + "\t" + std::to_string(d.casesRows) + keys});
    if (!d.indexFingerprint.empty()) lines.push_back({"index", d.indexFingerprint});
  }
  if (d.random > 0) lines.push_back({"random", std::to_string(d.random) + "\t" + std::to_string(d.seed)});
  for (const auto& [key, dist] : d.vary) lines.push_back({"vary", key + "\t" + dist});
  for (const auto& [name, values] : d.settings) lines.push_back({"setting", name + "\t" + values});
  lines.push_back({"keep", KeepName(d.keep)});
  lines.push_back({"total", std::to_string(d.cases)});
  if (d.figures != 1) lines.push_back({"figures", std::to_string(d.figures)});
  return lines;
}

// How the user gives what a line of the given key holds.
std::string Say(const std::string& key, const std::string& fields) {
  std::string text = fields;
  for (char& c : text)
    if (c == '\t') c = key == "sheet" ? ' ' : '=';
  if (key == "sheet") {
    const std::size_t blank = text.find(' ');
    return "base sheet " + text.substr(0, blank) + " (fingerprint " + text.substr(blank + 1) + ")";
  }
  if (key == "set" || key == "vary" || key == "keep") return "--" + key + " " + text;
  if (key == "setting") return "--" + text;
  if (key == "random") return "--random " + text.substr(0, text.find('=')) + " --seed " + text.substr(text.find('=') + 1);
  if (key == "cases") return "--cases (a file of fingerprint " + text.substr(0, text.find('=')) + ")";
  if (key == "index") return "the offsets of the cases file's records (fingerprint " + text + ")";
  if (key == "total") return text + " cases";
  return key + " " + text;
}

}  // namespace

const char* KeepName(Keep keep) {
  switch (keep) {
    case Keep::kAll: return "all";
    case Keep::kFailed: return "failed";
    case Keep::kNone: return "none";
  }
  return "";
}

bool ParseKeep(std::string_view name, Keep& keep) {
  for (Keep k : {Keep::kAll, Keep::kFailed, Keep::kNone})
    if (name == KeepName(k)) {
      keep = k;
      return true;
    }
  return false;
}

std::uint64_t Fingerprint(std::string_view bytes, std::uint64_t hash) {
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

std::string Definition::Text() const {
  std::string text = std::string(kFormat) + "\n";
  for (const auto& [key, fields] : Lines(*this)) text += key + "\t" + fields + "\n";
  return text;
}

Definition Definition::Parse(std::string_view text) {
  Definition d;
  std::size_t start = 0;
  bool first = true;
  auto bad = [](const std::string& why) { return SweepError("not a sweep definition: " + why); };
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (first) {
      if (line != kFormat) throw bad("its first line is not '" + std::string("quenzary-sweep 1") + "'");
      first = false;
      continue;
    }
    const std::vector<std::string_view> f = SplitTabs(line);
    const std::string key(f[0]);
    auto field = [&](std::size_t i) {
      if (i >= f.size()) throw bad("a '" + key + "' line is too short");
      return std::string(f[i]);
    };
    auto number = [&](std::size_t i) { return std::strtoll(field(i).c_str(), nullptr, 10); };
    if (key == "module") d.module = field(1);
    else if (key == "mode") d.mode = static_cast<int>(number(1));
    else if (key == "sheet") d.sheets.push_back({field(1), field(2)});
    else if (key == "set") d.sets.push_back({field(1), field(2)});
    else if (key == "cases") {
      d.hasCases = true;
      d.casesFingerprint = field(1);
      d.casesRows = number(2);
      for (std::size_t i = 3; i < f.size(); ++i) d.casesKeys.push_back(field(i));
    } else if (key == "index") {
      d.indexFingerprint = field(1);
    } else if (key == "random") {
      d.random = number(1);
      d.seed = std::strtoull(field(2).c_str(), nullptr, 10);
    } else if (key == "vary") d.vary.push_back({field(1), field(2)});
    else if (key == "setting") d.settings.push_back({field(1), field(2)});
    else if (key == "keep") {
      if (!ParseKeep(field(1), d.keep)) throw bad("keep '" + field(1) + "'");
    } else if (key == "total") d.cases = number(1);
    else if (key == "figures") d.figures = static_cast<int>(number(1));
    else if (!key.empty()) throw bad("an unknown line '" + key + "'");
  }
  if (first || d.module.empty()) throw bad("no module");
  return d;
}

std::string Definition::Differences(const Definition& given) const {
  // Lines grouped by key, in the order of the keys' first appearance.
  auto group = [](const Definition& d) {
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::string>> byKey;
    for (const auto& [key, fields] : Lines(d)) {
      if (!byKey.count(key)) order.push_back(key);
      byKey[key].push_back(Say(key, fields));
    }
    return std::make_pair(order, byKey);
  };
  auto [mine, mineByKey] = group(*this);
  auto [theirs, theirsByKey] = group(given);
  for (const std::string& key : theirs)
    if (!mineByKey.count(key)) mine.push_back(key);
  // Line by line within a key: the order of --set decides the case numbers.
  std::string differences;
  for (const std::string& key : mine) {
    if (key == "total" && !differences.empty()) continue;  // follows from the others
    if (key == "index") continue;                             // follows from the cases file
    if (key == "figures") continue;                           // the definitions of the figures, not of the cases
    const auto& a = mineByKey[key];
    const auto& b = theirsByKey[key];
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
      const std::string there = i < a.size() ? a[i] : "none", here = i < b.size() ? b[i] : "none";
      if (there != here) differences += "  " + there + " in DIR; " + here + " given\n";
    }
  }
  return differences;
}

}  // namespace quenzary::sweep
