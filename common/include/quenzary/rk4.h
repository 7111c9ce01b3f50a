// Classic fourth-order Runge-Kutta step with a fixed step size. The stepper
// knows nothing of the physics: each module hands in its state and a
// derivative function.
#pragma once

#include <array>

namespace quenzary {

inline constexpr int kRk4Capacity = 10;

struct Rk4State {
  double t = 0.0;  // independent variable; grows by h once per step
  double h = 0.0;  // step size; set by the module, never changed by the stepper
  std::array<double, kRk4Capacity> x{};  // components 0..n-1 in use
};

// A derivative function is any callable
//   double f(int i, double s, const double* y)
// returning the derivative of component i at the stage point (s, y). It may
// keep side effects of its own (the stages store their control current),
// but must not touch the Rk4State while a step runs.
class Rk4Stepper {
 public:
  // Advances `state` by one step of n components. The operation order is
  // part of the contract: it decides the last bits of every result. Returns
  // false and leaves the state untouched when n exceeds the capacity; with
  // n <= 0 only t advances.
  template <class Rk4Derivative>
  [[nodiscard]] static bool Step(Rk4State& state, int n, Rk4Derivative&& f) {
    if (n > kRk4Capacity) return false;
    std::array<double, kRk4Capacity> y, k1, k2, k3, k4;
    const double t = state.t;
    const double h = state.h;
    auto& x = state.x;

    double s = t;
    for (int i = 0; i < n; ++i) y[i] = x[i];
    for (int i = 0; i < n; ++i) k1[i] = f(i, s, y.data()) * h;

    s = h * 0.5 + t;
    for (int i = 0; i < n; ++i) y[i] = k1[i] * 0.5 + x[i];
    for (int i = 0; i < n; ++i) k2[i] = f(i, s, y.data()) * h;

    s = h * 0.5 + t;
    for (int i = 0; i < n; ++i) y[i] = k2[i] * 0.5 + x[i];
    for (int i = 0; i < n; ++i) k3[i] = f(i, s, y.data()) * h;

    s = h + t;
    for (int i = 0; i < n; ++i) y[i] = x[i] + k3[i];
    for (int i = 0; i < n; ++i) k4[i] = f(i, s, y.data()) * h;

    state.t = h + t;
    for (int i = 0; i < n; ++i)
      x[i] = (2.0 * (k3[i] + k2[i]) + k4[i] + k1[i]) * 0.16666666666666666 + x[i];
    return true;
  }
};

}  // namespace quenzary
