// The loop analysis against GNU Octave's control package: one Octave
// process discretises a table of stage loops (c2d, zoh), finds their
// margins (margin) and closed-loop poles (pole of feedback), and evaluates
// L at every 0 dB crossing this analysis finds; the figures agree to 1e-6.
// Octave's margin looks for crossings among the roots of a polynomial on
// the unit circle within a tolerance, and misses the ones inside a narrow
// notch; those are checked by |L| = 1 and the phase of L there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "motorstage.h"
#include "screwstage.h"
#include "stage_loop.h"
#include "twomassstage.h"

namespace quenzary::stages {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Case {
  std::string what;
  LoopModel model;
};

std::vector<Case> Cases() {
  DirectDriveParams motor;
  motor.Kt = 20000, motor.r = 1e-4, motor.m = 5, motor.Kp = 100, motor.Kv = 0.4, motor.x0 = 1, motor.h = 1e-4;
  ScrewStageParams screw;
  screw.rR = 0.000314159265358979, screw.rL = 1e-4, screw.J2 = 5, screw.J1 = 10, screw.L = 2, screw.B = 10;
  screw.Kt = 100000, screw.M = 5, screw.Ks = 2e7, screw.Kp = 6, screw.Kv = 0.042, screw.h = 1e-4;
  TwoMassStageParams base;
  static_cast<DirectDriveParams&>(base) = motor;
  base.Mb = 200, base.Kb = 790000;
  auto scaled = [](auto p, double k) {
    p.Kp *= k, p.Kv *= k;
    return p;
  };
  ScrewStageParams linear = screw;
  linear.S = 1;
  ScrewStageParams linearStable = linear;
  linearStable.Kp = 20, linearStable.Kv = 0.001;
  return {
      {"motorstage example (stable)", MotorStageLoop(motor)},
      {"motorstage, gains x12 (marginal)", MotorStageLoop(scaled(motor, 12))},
      {"motorstage, gains x15 (unstable)", MotorStageLoop(scaled(motor, 15))},
      {"screwstage example, rotary encoder (stable)", ScrewStageLoop(screw)},
      {"screwstage example gains, linear encoder (unstable)", ScrewStageLoop(linear)},
      {"screwstage, linear encoder, Kp 20, Kv 0.001 (marginal)", ScrewStageLoop(linearStable)},
      {"screwstage, rotary encoder, gains x50 (unstable)", ScrewStageLoop(scaled(screw, 50))},
      {"twomassstage example (stable, notch)", TwoMassStageLoop(base)},
      {"twomassstage, gains x13 (unstable)", TwoMassStageLoop(scaled(base, 13))},
  };
}

std::string Num(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

void WriteCase(std::ostream& s, int i, const Case& c, const LoopAnalysis& a) {
  const LoopModel& m = c.model;
  const int n = m.A.n;
  s << "A = [";
  for (int r = 0; r < n; ++r) {
    for (int k = 0; k < n; ++k) s << Num(m.A(r, k)) << " ";
    s << ";";
  }
  s << "]; B = [";
  for (int r = 0; r < n; ++r) s << Num(m.B[r]) << ";";
  s << "]; C = [";
  for (int r = 0; r < n; ++r) s << Num(m.C[r]) << " ";
  s << "]; h = " << Num(m.h) << "; Kp = " << Num(m.Kp) << "; Kv = " << Num(m.Kv) << ";\n"
    << "P = c2d(ss(A, B, C, 0), h, 'zoh'); z = tf('z', h); K = Kp + Kv * (1 - 1/z) / h;\n"
    // margin works on the polynomials of L; the poles and L at a frequency
    // come from the state-space form.
    << "[gm, pm, wg, wp] = margin(K * tf(P)); L = K * P;\n"
    << "printf('margin " << i << " %.17g %.17g %.17g %.17g\\n', gm, pm, wg, wp);\n"
    << "p = pole(feedback(L, 1));\n"
    << "for k = 1:numel(p) printf('pole " << i << " %.17g %.17g\\n', real(p(k)), imag(p(k))); end\n";
  // L at the 0 dB crossings ("at") and the phase crossings ("atp") found here.
  for (const auto& [name, crossings] : {std::pair{"at", &a.gainCrossings()}, std::pair{"atp", &a.phaseCrossings()}}) {
    std::string w;
    for (const Crossing& x : *crossings) w += Num(2 * kPi * x.frequency) + " ";
    if (!w.empty())
      s << "w = [" << w << "]; H = squeeze(freqresp(L, w));\n"
        << "for k = 1:numel(w) printf('" << name << " " << i << " %.17g %.17g\\n', abs(H(k)), arg(H(k))); end\n";
  }
}

struct OctaveResult {
  double gm = NAN, pm = NAN, wg = NAN, wp = NAN;
  std::vector<Complex> poles;
  std::vector<Complex> atCrossings, atPhaseCrossings;  // |L|, arg L
  bool margin = false;
};

std::map<int, OctaveResult> RunOctave(const std::string& script, std::string& output) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "stage_loop_octave_test.m";
  std::ofstream(file) << script;
  const std::string command = "octave --no-gui --quiet --no-window-system --eval \"pkg load control; source('" +
                              file.string() + "')\" 2>&1";
  std::map<int, OctaveResult> results;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return results;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe)) {
    output += line;
    std::istringstream in(line);
    std::string kind, word;
    int i;
    if (!(in >> kind >> i) || (kind != "margin" && kind != "pole" && kind != "at" && kind != "atp")) continue;
    // Numbers as Octave prints them, NaN and Inf included.
    std::vector<double> v;
    while (in >> word) v.push_back(std::strtod(word.c_str(), nullptr));
    OctaveResult& r = results[i];
    if (kind == "margin" && v.size() == 4) r.gm = v[0], r.pm = v[1], r.wg = v[2], r.wp = v[3], r.margin = true;
    if (kind == "pole" && v.size() == 2) r.poles.emplace_back(v[0], v[1]);
    if (kind == "at" && v.size() == 2) r.atCrossings.emplace_back(v[0], v[1]);
    if (kind == "atp" && v.size() == 2) r.atPhaseCrossings.emplace_back(v[0], v[1]);
  }
  std::filesystem::remove(file);
  output += "(status " + std::to_string(pclose(pipe)) + ")\n";
  return results;
}

bool Close(double a, double b, double relative = 1e-6) {
  if (std::isinf(a) || std::isinf(b)) return a == b;
  return std::fabs(a - b) <= relative * std::max(std::fabs(a), std::fabs(b));
}

TEST(StageLoopOctave, MarginsPolesAndCrossingsAgree) {
  const std::vector<Case> cases = Cases();
  std::vector<LoopAnalysis> ours;
  std::ostringstream script;
  script << "warning('off', 'all');\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ours.emplace_back(cases[i].model);
    WriteCase(script, static_cast<int>(i), cases[i], ours.back());
  }
  std::string output;
  const std::map<int, OctaveResult> octave = RunOctave(script.str(), output);
  ASSERT_EQ(octave.size(), cases.size()) << "octave with the control package (Debian octave, octave-control):\n"
                                         << output;
  // SHOW_OCTAVE=1 prints what Octave said.
  if (std::getenv("SHOW_OCTAVE")) std::fputs(output.c_str(), stdout);
  int missed = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string& what = cases[i].what;
    const LoopAnalysis& a = ours[i];
    const LoopFigures& f = a.figures();
    const OctaveResult& o = octave.at(static_cast<int>(i));
    ASSERT_TRUE(o.margin) << what << "\n" << output;

    // Closed-loop poles, one for one.
    std::vector<Complex> poles = a.poles();
    ASSERT_EQ(o.poles.size(), poles.size()) << what;
    for (Complex p : o.poles) {
      auto nearest = std::min_element(poles.begin(), poles.end(),
                                      [p](Complex x, Complex y) { return std::abs(x - p) < std::abs(y - p); });
      EXPECT_LE(std::abs(*nearest - p), 1e-6 * std::abs(p)) << what << ": Octave's pole " << p << ", ours " << *nearest;
      poles.erase(nearest);
    }
    // Every phase crossing found here is one in Octave: arg L = ±180°, the same |L|.
    ASSERT_EQ(o.atPhaseCrossings.size(), a.phaseCrossings().size()) << what;
    for (std::size_t k = 0; k < o.atPhaseCrossings.size(); ++k) {
      EXPECT_TRUE(Close(o.atPhaseCrossings[k].real(), std::abs(a.phaseCrossings()[k].L))) << what << " phase crossing " << k;
      EXPECT_NEAR(std::fabs(o.atPhaseCrossings[k].imag()), kPi, 1e-6 * kPi) << what << " phase crossing " << k;
    }
    // The margins of an unstable loop are not numbers; Octave's are
    // compared with the margins as the crossings give them.
    if (!(f.largestPole < 1)) {
      EXPECT_TRUE(std::isnan(f.gainMargin) && std::isnan(f.phaseMargin)) << what;
    } else {
      EXPECT_EQ(f.gainMargin, f.crossingGainMargin) << what;
      EXPECT_EQ(f.phaseMargin, f.crossingPhaseMargin) << what;
    }
    // Octave's gain margin is ours, or it missed the phase crossing ours is read at.
    if (Close(o.gm, std::pow(10.0, f.crossingGainMargin / 20))) {
      if (std::isfinite(o.wg)) {
        EXPECT_TRUE(Close(o.wg / (2 * kPi), f.crossingGainMarginFrequency)) << what;
      }
    } else {
      EXPECT_TRUE(std::isinf(o.gm) && std::isfinite(f.crossingGainMargin))
          << what << ": gain " << o.gm << " vs " << f.crossingGainMargin << " dB";
      ++missed;
    }

    // Every 0 dB crossing found here has |L| = 1 and our phase in Octave.
    ASSERT_EQ(o.atCrossings.size(), a.gainCrossings().size()) << what;
    for (std::size_t k = 0; k < o.atCrossings.size(); ++k) {
      EXPECT_NEAR(o.atCrossings[k].real(), 1, 1e-6) << what << " crossing " << k;
      EXPECT_NEAR(o.atCrossings[k].imag(), std::arg(a.gainCrossings()[k].L), 1e-6 * kPi) << what << " crossing " << k;
    }
    // Octave's phase margin is ours, or it missed the crossing ours is read at.
    if (std::isnan(o.wp)) {
      EXPECT_EQ(o.pm, 180) << what;  // its value without a crossing
      missed += static_cast<int>(a.gainCrossings().size());
      continue;
    }
    const bool found = std::any_of(a.gainCrossings().begin(), a.gainCrossings().end(), [&](const Crossing& x) {
      return Close(x.frequency, o.wp / (2 * kPi)) && Close(180 + std::arg(x.L) * 180 / kPi, o.pm);
    });
    EXPECT_TRUE(found) << what << ": Octave's crossing at " << o.wp / (2 * kPi) << " Hz, PM " << o.pm;
    if (Close(f.crossingPhaseMargin, o.pm)) {
      EXPECT_TRUE(Close(f.crossingPhaseMarginFrequency, o.wp / (2 * kPi))) << what;
    } else {
      EXPECT_LT(f.crossingPhaseMargin, o.pm) << what;
      ++missed;
    }
  }
  std::printf("%zu loops agree with Octave; %d margin(s) read at crossings Octave's margin missed, checked by L there\n",
              cases.size(), missed);
}

}  // namespace
}  // namespace quenzary::stages
