#include "sweep_cases.h"

#include <fstream>

#include "../csv.h"
#include "sweep_error.h"
#include "sweep_random.h"

namespace quenzary::sweep {

std::int64_t CountCases(const std::vector<std::int64_t>& factors) {
  std::int64_t n = 1;
  for (std::int64_t f : factors) {
    if (f <= 0) return 0;
    if (n > kMostCases / f) return -1;
    n *= f;
  }
  return n;
}

std::string CountText(const std::vector<std::int64_t>& factors) {
  // Decimal digits, the lowest first, multiplied out exactly.
  std::vector<int> digits{1};
  for (std::int64_t f : factors) {
    if (f <= 0) return "0";
    unsigned __int128 carry = 0;
    for (int& d : digits) {
      const unsigned __int128 x = static_cast<unsigned __int128>(d) * static_cast<std::uint64_t>(f) + carry;
      d = static_cast<int>(x % 10);
      carry = x / 10;
    }
    for (; carry > 0; carry /= 10) digits.push_back(static_cast<int>(carry % 10));
  }
  std::string text;
  for (std::size_t i = digits.size(); i-- > 0;) text += static_cast<char>('0' + digits[i]);
  return text;
}

void CasesRecordValues(const std::vector<std::string>& fields, long line, std::vector<double>& values) {
  values.clear();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    double v;
    if (!ParseNumber(fields[i], v))
      throw SweepError("line " + std::to_string(line) + ", column " + std::to_string(i + 1) + ": '" + fields[i] +
                       "' is no number");
    values.push_back(v);
  }
}

namespace {

// Record `row` (from 0) of the cases file. Opened anew each time: workers
// are forked and must not share a file position.
void CasesRecord(const Sweep& sweep, std::int64_t row, std::vector<double>& values) {
  const fs::path index = sweep.dir() / kCasesIndex, copy = sweep.dir() / kCasesCopy;
  std::ifstream idx(index, std::ios::binary);
  unsigned char bytes[8] = {};
  idx.seekg(static_cast<std::streamoff>(row) * 8);
  if (!idx.read(reinterpret_cast<char*>(bytes), 8)) throw SweepError(index.string() + ": cannot read record " + std::to_string(row + 1));
  std::uint64_t offset = 0;
  for (int i = 7; i >= 0; --i) offset = offset << 8 | bytes[i];
  std::ifstream in(copy, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  CsvReader reader(in);
  std::vector<std::string> fields;
  if (!in || !reader.Next(fields) || fields.size() != sweep.casesColumns().size())
    throw SweepError(copy.string() + ": cannot read record " + std::to_string(row + 1));
  CasesRecordValues(fields, 0, values);
}

}  // namespace

void CaseValues(const Sweep& sweep, std::int64_t k, std::vector<double>& values) {
  values.clear();
  const Definition& d = sweep.definition();
  // The index of each factor, the last varying fastest.
  std::int64_t rest = k - 1;
  std::int64_t draw = 0, record = 0;
  if (d.random > 0) {
    draw = rest % d.random;
    rest /= d.random;
  }
  if (d.hasCases) {
    record = rest % d.casesRows;
    rest /= d.casesRows;
  }
  std::vector<std::int64_t> at(sweep.sets().size());
  for (std::size_t i = sweep.sets().size(); i-- > 0;) {
    const std::int64_t n = sweep.sets()[i].values.size();
    at[i] = rest % n;
    rest /= n;
  }
  for (std::size_t i = 0; i < sweep.sets().size(); ++i) values.push_back(sweep.sets()[i].values.at(at[i]));
  if (d.hasCases) {
    std::vector<double> fields;
    CasesRecord(sweep, record, fields);
    values.insert(values.end(), fields.begin(), fields.end());
  }
  for (std::size_t i = 0; i < sweep.vary().size(); ++i) {
    const RandomAxis& r = sweep.vary()[i];
    const double u1 = UniformOpenAt(d.seed, static_cast<std::uint64_t>(draw), 2 * i);
    const double u2 = UniformAt(d.seed, static_cast<std::uint64_t>(draw), 2 * i + 1);
    values.push_back(r.distribution.Draw(r.base, u1, u2));
  }
}

std::int64_t SettingRows(const Sweep& sweep) {
  std::int64_t n = 1;
  for (const SettingAxis& s : sweep.settings()) n *= s.values.size();
  return n;
}

void SettingValues(const Sweep& sweep, std::int64_t row, std::vector<double>& values) {
  values.assign(sweep.settings().size(), 0);
  for (std::size_t i = sweep.settings().size(); i-- > 0;) {
    const std::int64_t n = sweep.settings()[i].values.size();
    values[i] = sweep.settings()[i].values.at(row % n);
    row /= n;
  }
}

}  // namespace quenzary::sweep
