// The linear analysis of a stage's sampled position loop.
//
// The plant is the stage's equations of motion without Coulomb friction,
// encoder quantisation or offsets: dx/dt = A x + B I, measured quantity
// y = C x. With the current held over each step it is exactly
// x[k+1] = Ad x[k] + Bd I[k] (zero-order hold), so P(z) = C (zI - Ad)^-1 Bd.
// The controller is the one the simulation samples:
//   I[k] = -Kp y[k] - Kv (y[k] - y[k-1]) / h,  C(z) = Kp + Kv (1 - 1/z) / h.
// Broken at the current the loop is L(z) = C(z) P(z); S = 1/(1 + L) and
// T = L/(1 + L) are the sensitivity and the complementary sensitivity.
//
// On the unit circle z = e^(jθ), θ = 2π f h runs from 0 to π (the Nyquist
// frequency 1/(2h)). Crossings of |L| = 1 and of the negative real axis,
// the -3 dB point of |T| and the maxima of |S| are bracketed on a grid of
// θ that is dense around every open-loop pole and zero near the unit
// circle (a lightly damped mode makes a notch or a peak only as wide as the
// pole's or zero's distance from the circle) and then refined to rounding.
#pragma once

#include <string>
#include <vector>

#include "small_matrix.h"
#include "zoh.h"

namespace quenzary::stages {

struct DirectDriveParams;
struct ScrewStageParams;
struct TwoMassStageParams;

// The continuous linear model of a stage and its controller.
struct LoopModel {
  Matrix A;                   // state matrix
  double B[kMaxOrder] = {};   // rate of each state per ampere
  double C[kMaxOrder] = {};   // the measured quantity from the state
  double x0[kMaxOrder] = {};  // the sheet's initial state
  double Kp = 0, Kv = 0, h = 0;
  std::string why;            // why the model has no finite analysis; empty when it has
};

// State (displacement, velocity); y the displacement.
LoopModel MotorStageLoop(const DirectDriveParams& p);
// State (screw angle, its rate, stage displacement, its velocity); y the
// screw angle (S = 0) or the stage displacement.
LoopModel ScrewStageLoop(const ScrewStageParams& p);
// State (stage displacement, velocity, base displacement, velocity); y the
// stage relative to the base.
LoopModel TwoMassStageLoop(const TwoMassStageParams& p);

// Frequencies in Hz, gains in dB, angles in degrees. A margin without a
// crossing is +infinity and its frequency not-a-number; the margins of an
// unstable loop (largest pole 1 or more) are not-a-number.
struct LoopFigures {
  double gainMargin, gainMarginFrequency;
  double crossoverFrequency;
  double phaseMargin, phaseMarginFrequency;
  double bandwidth;
  double peakSensitivity, peakSensitivityFrequency;
  double largestPole, dominantDamping, dominantFrequency;
  // The margins as the crossings give them, also for an unstable loop:
  // there the gain figure is the largest factor below 1 that puts a pole on
  // the unit circle, when a crossing has one.
  double crossingGainMargin, crossingGainMarginFrequency;
  double crossingPhaseMargin, crossingPhaseMarginFrequency;
};

// L at a crossing.
struct Crossing {
  double frequency;  // Hz
  Complex L;
  bool falling;      // |L| falls through 1 there (gain crossings)
};

struct ResponsePoint {
  double frequency;  // Hz
  Complex L, S, T;
};

class LoopAnalysis {
 public:
  explicit LoopAnalysis(const LoopModel& model);

  const LoopFigures& figures() const { return figures_; }
  // Why the figures are not numbers, or that the closed loop is unstable;
  // empty otherwise.
  const std::string& note() const { return note_; }
  bool valid() const { return valid_; }

  // The loop functions at z = e^(jθ).
  Complex OpenLoop(double theta) const;
  Complex Sensitivity(double theta) const;
  Complex Complementary(double theta) const;

  const DiscreteSystem& plant() const { return plant_; }
  // Closed-loop state matrix on (x, e[k-1]), e = -y the control error.
  const Matrix& closedLoop() const { return closed_; }
  const std::vector<Complex>& poles() const { return poles_; }            // closed loop, largest first
  const std::vector<Complex>& zeros() const { return zeros_; }            // of L and T
  const std::vector<Complex>& openLoopPoles() const { return openPoles_; }
  const std::vector<Crossing>& gainCrossings() const { return gainCrossings_; }
  const std::vector<Crossing>& phaseCrossings() const { return phaseCrossings_; }
  // L, S and T on the analysis grid, in order of frequency.
  const std::vector<ResponsePoint>& response() const { return response_; }
  double nyquistFrequency() const { return 0.5 / model_.h; }

  // The measured quantity at steps 0 to `steps` of the closed loop left to
  // itself from the sheet's initial state (the previous sample counts as 0).
  std::vector<double> FreeResponse(int steps) const;

 private:
  void Analyse();
  std::vector<double> Grid() const;
  void FindCrossings(const std::vector<double>& grid);
  void FindBandwidth(const std::vector<double>& grid);
  void FindPeakSensitivity(const std::vector<double>& grid);
  // Why the frequency figures cannot be read at this time step (the
  // crossover or the bandwidth below the grid's lowest frequency, h·f =
  // 5e-7); empty when they can.
  std::string BelowResolution() const;
  double Hz(double theta) const;

  LoopModel model_;
  bool valid_ = false;
  std::string note_;
  DiscreteSystem plant_;
  Matrix closed_;
  double g_ = 0, d_ = 0;  // C(z) = g - d / z
  bool bandwidthBelowGrid_ = false;  // |T| below its -3 dB level at the grid's first point
  LoopFigures figures_;
  std::vector<Complex> poles_, zeros_, openPoles_;
  std::vector<Crossing> gainCrossings_, phaseCrossings_;
  std::vector<ResponsePoint> response_;
};

}  // namespace quenzary::stages
