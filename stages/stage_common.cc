#include "stage_common.h"

#include <cstdio>

namespace quenzary::stages {

ValueRule RefuseZeroPrintInterval() {
  return Refuse(IsZero, "print interval is 0; it must be a whole number of steps other than 0");
}

ValueRule WarnZeroDivisor(const char* message) { return Warn(IsZero, message); }

ValueRule WarnNegativeSteps() {
  return Warn(IsNegative, "negative step count: only the initial state is written");
}

std::optional<std::string> LargeSheetWarning(int N, int P, const HeaderText& header) {
  if (N <= 0 || P == 0) return std::nullopt;
  const long long every = P < 0 ? -static_cast<long long>(P) : P;
  const long long lines = (N + every - 1) / every + 1;  // the printed steps and the final state
  long long columns = 1;
  for (char c : header.utf8) columns += c == '\t';
  // "0.000000" per value, a tab between values, CR LF at the end.
  const double bytes = static_cast<double>(lines) * static_cast<double>(9 * columns + 1);
  if (bytes <= 1e9) return std::nullopt;
  char text[200];
  std::snprintf(text, sizeof text,
                "N/P + 1 = %lld lines of %lld values: a result sheet of at least %.1f GB, and as long a run",
                lines, columns, bytes / 1e9);
  return std::string(text);
}

const std::vector<Binding<DirectDriveParams>>& DirectDriveBindings() {
  using P = DirectDriveParams;
  static const std::vector<Binding<P>> bindings = WithTimeLoop<P>({
      {"S", "count offset switch (0 off)", "-", &P::S, 1, 2, "0"},
      {"D", "count offset width", "counts", &P::D, 2, 2, "0"},
      {"Kt", "thrust constant (force per ampere)", "mN/A", &P::Kt, 3, 2, "20000"},
      {"r", "encoder resolution", "mm/count", &P::r, 4, 2, "0.0001",
       {WarnZeroDivisor("encoder resolution is 0: the results will not be finite")}},
      {"m", "moving mass", "kg", &P::m, 5, 2, "5", {WarnZeroDivisor("mass is 0: the results will not be finite")}},
      {"F", "Coulomb friction force", "mN", &P::F, 6, 2, "1000"},
      {"Kp", "position gain", "A/mm", &P::Kp, 7, 2, "100"},
      {"Kv", "velocity gain", "A/(mm/s)", &P::Kv, 8, 2, "0.4"},
      {"I0", "current offset", "A", &P::I0, 9, 2, "0"},
      {"x0", "initial displacement", "mm", &P::x0, 10, 2, "1"},
      {"v0", "initial velocity", "mm/s", &P::v0, 11, 2, "0"},
  }, 12);
  return bindings;
}

}  // namespace quenzary::stages
