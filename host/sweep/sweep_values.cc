#include "sweep_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "quenzary/entry.h"
#include "quenzary/sheet_edit.h"
#include "sweep_error.h"

namespace quenzary::sweep {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::string Exact(double value) { return FormatCellValue(value, CellKind::kReal); }

// To 15 significant digits of `scale`, the largest magnitude in play: the
// decimal a computed value stands for (-0.6 + 3 · 0.2 is 0, not 1e-16).
double Rounded(double value, double scale) {
  CLocaleScope c;
  char text[400];
  const double decimals = scale > 0 && std::isfinite(scale) ? 14 - std::floor(std::log10(scale)) : -1;
  if (decimals >= 0 && decimals <= 330)
    std::snprintf(text, sizeof text, "%.*f", static_cast<int>(decimals), value);
  else
    std::snprintf(text, sizeof text, "%.15g", value);
  const double rounded = std::strtod(text, nullptr);
  return rounded == 0 ? 0.0 : rounded;  // no -0
}

double Number(std::string_view text, std::string_view whole) {
  double value;
  if (!ParseNumber(text, value))
    throw SweepError("'" + std::string(whole) + "': '" + std::string(Trim(text)) + "' is no number");
  return value;
}

// The arguments of "name(a,b,...)", or false when `text` is not such a call.
bool Call(std::string_view text, std::string_view name, std::vector<std::string_view>& args) {
  text = Trim(text);
  if (text.size() < name.size() + 2 || text.substr(0, name.size()) != name) return false;
  std::string_view rest = Trim(text.substr(name.size()));
  if (rest.empty() || rest.front() != '(' || rest.back() != ')') return false;
  rest = rest.substr(1, rest.size() - 2);
  args.clear();
  for (std::size_t start = 0;;) {
    const std::size_t comma = rest.find(',', start);
    args.push_back(rest.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

void ExpectArguments(const std::vector<std::string_view>& args, std::size_t n, std::string_view whole,
                     const char* form) {
  if (args.size() != n)
    throw SweepError("'" + std::string(whole) + "': " + form + " takes " + std::to_string(n) + " numbers");
}

std::int64_t Count(std::string_view text, std::string_view whole) {
  const double n = Number(text, whole);
  if (n != std::floor(n) || n < 1 || n > 1e12)
    throw SweepError("'" + std::string(whole) + "': the count " + std::string(Trim(text)) +
                     " is not a whole number of at least 1");
  return static_cast<std::int64_t>(n);
}

}  // namespace

bool ParseNumber(std::string_view text, double& value) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

ValueList ValueList::Parse(std::string_view text) {
  ValueList v;
  std::vector<std::string_view> args;
  const std::string whole(Trim(text));
  if (Call(text, "lin", args) || Call(text, "log", args)) {
    const bool log = Trim(text).substr(0, 3) == "log";
    ExpectArguments(args, 3, whole, log ? "log(from,to,count)" : "lin(from,to,count)");
    v.kind_ = log ? Kind::kLog : Kind::kLin;
    v.from_ = Number(args[0], whole);
    v.to_ = Number(args[1], whole);
    v.size_ = Count(args[2], whole);
    if (log && !(v.from_ * v.to_ > 0))
      throw SweepError("'" + whole + "': a logarithmic progression needs two ends of the same sign, neither 0");
    if (v.size_ == 1 && v.from_ != v.to_)
      throw SweepError("'" + whole + "': one value cannot reach from " + Exact(v.from_) + " to " + Exact(v.to_));
    return v;
  }
  if (text.find(':') != std::string_view::npos) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
      const std::size_t colon = text.find(':', start);
      parts.push_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
    if (parts.size() != 3) throw SweepError("'" + whole + "': a range is FROM:TO:STEP");
    v.kind_ = Kind::kRange;
    v.from_ = Number(parts[0], whole);
    v.to_ = Number(parts[1], whole);
    v.step_ = Number(parts[2], whole);
    if (v.step_ == 0) throw SweepError("'" + whole + "': the step of a range cannot be 0");
    const double steps = (v.to_ - v.from_) / v.step_;
    if (steps < 0)
      throw SweepError("'" + whole + "': a step of " + Exact(v.step_) + " never gets from " + Exact(v.from_) +
                       " to " + Exact(v.to_) + " (the step has the wrong sign)");
    if (!(steps < 1e12)) throw SweepError("'" + whole + "': far too many values");
    // Within rounding: 0:1:0.1 has 11 values even when 1/0.1 comes out a
    // hair below 10. The quotient of three decimal numbers is off by a few
    // parts in 1e16 of itself: the allowance is a fixed small part of it,
    // never a whole step (0:1:1e-11 has 100000000001 values).
    v.size_ = static_cast<std::int64_t>(std::floor(steps + 1e-9 + steps * 1e-13)) + 1;
    return v;
  }
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    v.list_.push_back(Number(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start), whole));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  v.size_ = static_cast<std::int64_t>(v.list_.size());
  return v;
}

double ValueList::at(std::int64_t k) const {
  const bool last = k == size_ - 1;
  switch (kind_) {
    case Kind::kList:
      return list_[static_cast<std::size_t>(k)];
    case Kind::kRange: {
      const double value =
          Rounded(from_ + static_cast<double>(k) * step_, std::fmax(std::fmax(std::fabs(from_), std::fabs(to_)), std::fabs(step_)));
      return last && std::fabs(value - to_) <= 1e-9 * std::fabs(step_) ? to_ : value;
    }
    case Kind::kLin:
      if (k == 0) return from_;
      return last ? to_
                  : Rounded(from_ + static_cast<double>(k) * (to_ - from_) / static_cast<double>(size_ - 1),
                            std::fmax(std::fabs(from_), std::fabs(to_)));
    case Kind::kLog:
      if (k == 0) return from_;
      return last ? to_
                  : Rounded(from_ * std::exp(static_cast<double>(k) * std::log(to_ / from_) /
                                             static_cast<double>(size_ - 1)),
                            0);  // relative: 15 significant digits of the value itself
  }
  return 0;
}

std::string ValueList::text() const {
  switch (kind_) {
    case Kind::kList: {
      std::string text;
      for (double v : list_) {
        if (!text.empty()) text += ',';
        text += Exact(v);
      }
      return text;
    }
    case Kind::kRange:
      return Exact(from_) + ":" + Exact(to_) + ":" + Exact(step_);
    case Kind::kLin:
    case Kind::kLog:
      return std::string(kind_ == Kind::kLin ? "lin(" : "log(") + Exact(from_) + "," + Exact(to_) + "," +
             std::to_string(size_) + ")";
  }
  return {};
}

Distribution Distribution::Parse(std::string_view text) {
  Distribution d;
  std::vector<std::string_view> args;
  const std::string whole(Trim(text));
  if (Call(text, "uniform", args)) {
    ExpectArguments(args, 2, whole, "uniform(a,b)");
    d.kind_ = Kind::kUniform;
    d.a_ = Number(args[0], whole);
    d.b_ = Number(args[1], whole);
    if (d.b_ < d.a_) throw SweepError("'" + whole + "': the lower end comes first");
    if (!std::isfinite(d.b_ - d.a_))
      throw SweepError("'" + whole + "': the interval is wider than a number can hold; its draws would be infinite");
    return d;
  }
  if (Call(text, "normal", args)) {
    ExpectArguments(args, 2, whole, "normal(mean,sd)");
    d.kind_ = Kind::kNormal;
    d.a_ = Number(args[0], whole);
    d.b_ = Number(args[1], whole);
    if (d.b_ < 0) throw SweepError("'" + whole + "': a standard deviation cannot be negative");
    // Box-Muller draws reach about 8.6 standard deviations from the mean.
    if (!std::isfinite(std::fabs(d.a_) + 16 * d.b_))
      throw SweepError("'" + whole + "': its draws would reach beyond what a number can hold (infinite)");
    return d;
  }
  std::string_view rest = Trim(text);
  for (std::string_view sign : {std::string_view("±"), std::string_view("+-")}) {
    if (rest.substr(0, sign.size()) != sign) continue;
    d.kind_ = Kind::kAround;
    d.a_ = Number(rest.substr(sign.size()), whole);
    if (d.a_ < 0) throw SweepError("'" + whole + "': the deviation cannot be negative");
    if (!std::isfinite(4 * d.a_))
      throw SweepError("'" + whole + "': its draws would reach beyond what a number can hold (infinite)");
    return d;
  }
  throw SweepError("'" + whole + "': a distribution is uniform(a,b), normal(mean,sd) or ±d (also +-d)");
}

double Distribution::Draw(double base, double u1, double u2) const {
  switch (kind_) {
    case Kind::kUniform:
      return a_ + u2 * (b_ - a_);
    case Kind::kNormal:  // Box-Muller
      return a_ + b_ * std::sqrt(-2 * std::log(u1)) * std::cos(2 * M_PI * u2);
    case Kind::kAround:
      return base + a_ * (2 * u2 - 1);
  }
  return 0;
}

std::string Distribution::text() const {
  switch (kind_) {
    case Kind::kUniform: return "uniform(" + Exact(a_) + "," + Exact(b_) + ")";
    case Kind::kNormal: return "normal(" + Exact(a_) + "," + Exact(b_) + ")";
    case Kind::kAround: return "+-" + Exact(a_);
  }
  return {};
}

}  // namespace quenzary::sweep
