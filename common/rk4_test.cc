/*
 * Tests Rk4Stepper::Step on an Rk4State: the order of derivative calls and their stage times, and
 * the exact floating-point result of one step. Also covered are component counts from zero up to
 * the state's capacity, and how time adds up over steps.
 */
#include "quenzary/rk4.h"

#include <gtest/gtest.h>

#include <vector>

namespace quenzary {
namespace {

TEST(Rk4Stepper, CallsEveryComponentOfEachStageInOrder) {
  Rk4State state;
  state.t = 2.0;
  state.h = 0.25;
  state.x = {1, 2, 3};
  std::vector<int> indices;
  std::vector<double> times;
  std::vector<double> firstStage;
  // The callback gets the component index, the stage time and the current stage vector, and
  // returns that component's derivative.
  ASSERT_TRUE(Rk4Stepper::Step(state, 3, [&](int i, double s, const double* y) {
    indices.push_back(i);
    times.push_back(s);
    if (indices.size() <= 3) firstStage.push_back(y[i]);
    return 1.0;
  }));
  // Four stages of three components each give twelve calls, with component order kept inside each
  // stage.
  EXPECT_EQ(indices, (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2}));
  const double half = 0.25 * 0.5 + 2.0, full = 0.25 + 2.0;
  EXPECT_EQ(times, (std::vector<double>{2, 2, 2, half, half, half, half, half, half, full, full, full}));
  EXPECT_EQ(firstStage, (std::vector<double>{1, 2, 3}));  // stage 1 sees x exactly
  EXPECT_EQ(state.t, 2.25);
}

TEST(Rk4Stepper, ExponentialGrowthToTheLastBit) {
  Rk4State state;
  state.h = 0.1;
  state.x[0] = 1.0;
  ASSERT_TRUE(Rk4Stepper::Step(state, 1, [](int, double, const double* y) { return y[0]; }));
  // The stepper's own operation order, written out.
  const double h = 0.1, k1 = 1.0 * h, k2 = (k1 * 0.5 + 1.0) * h, k3 = (k2 * 0.5 + 1.0) * h,
               k4 = (1.0 + k3) * h;
  EXPECT_EQ(state.x[0], (2.0 * (k3 + k2) + k4 + k1) * 0.16666666666666666 + 1.0);
  // The fourth-order Taylor series of e^0.1, which one RK4 step matches for exponential growth.
  EXPECT_NEAR(state.x[0], 1 + h + h * h / 2 + h * h * h / 6 + h * h * h * h / 24, 1e-15);
  EXPECT_EQ(state.t, 0.1);
}

TEST(Rk4Stepper, ComponentCountsAtTheEdges) {
  Rk4State state;
  state.h = 0.5;
  state.x = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  int calls = 0;
  auto f = [&](int, double, const double*) { ++calls; return 1.0; };

  ASSERT_TRUE(Rk4Stepper::Step(state, 0, f));  // nothing integrated, t still advances
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(state.t, 0.5);
  EXPECT_EQ(state.x[0], 1);

  // With derivative 1 and h = 0.5, component 0 goes from 1 to 1.5.
  ASSERT_TRUE(Rk4Stepper::Step(state, 1, f));  // only component 0 moves
  EXPECT_EQ(state.x[0], 1.5);
  EXPECT_EQ(state.x[1], 2);

  ASSERT_TRUE(Rk4Stepper::Step(state, 10, f));
  EXPECT_EQ(state.x[9], 10.5);

  const Rk4State before = state;
  // The state holds ten components, so a count of 11 is refused with t and x untouched.
  EXPECT_FALSE(Rk4Stepper::Step(state, 11, f));  // beyond capacity: refused
  EXPECT_EQ(state.t, before.t);
  EXPECT_EQ(state.x, before.x);
}

TEST(Rk4Stepper, TimeAccumulatesBySummation) {
  Rk4State state;
  state.h = 0.1;
  double sum = 0.0;
  for (int k = 0; k < 10; ++k) {
    ASSERT_TRUE(Rk4Stepper::Step(state, 0, [](int, double, const double*) { return 0.0; }));
    // Step adds h to t each time in the same order, so the totals match bit for bit.
    sum = 0.1 + sum;
  }
  EXPECT_EQ(state.t, sum);
  EXPECT_NE(state.t, 1.0);  // ten additions of 0.1 are not 1
}

}  // namespace
}  // namespace quenzary
