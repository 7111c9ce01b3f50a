// A small mixed-radix fast Fourier transform for the lengths of the
// imaging grid (1 to 128 samples, any factorisation).
//
// Recursive decimation in time with radix-4, radix-2 and general odd-radix
// stages; the twiddle factors are taken from one table of exp(2π√-1·j/n)
// computed in extended precision, so every kernel value is correctly
// rounded and the error grows only with the number of stages. No storage is
// allocated: the table and the scratch have fixed sizes.
#pragma once

#include <array>

namespace quenzary::projection {

struct Complex {
  double re = 0;
  double im = 0;
};

class Fft {
 public:
  static constexpr int kMaxLength = 128;

  // Prepares transforms of length n, 1 <= n <= kMaxLength; any other n
  // leaves the object unprepared (Inverse then does nothing).
  void Prepare(int n);
  int length() const { return n_; }

  // In place: x[m] = Σ_k x[k]·exp(+2π√-1·k·m/n), the unnormalised inverse
  // discrete Fourier transform.
  void Inverse(Complex* x);

 private:
  void Pass(const Complex* in, Complex* out, int n, int stride, int level);

  int n_ = 0;
  int factorCount_ = 0;
  std::array<int, 8> factors_{};  // radix of each stage, outermost first (at most 5 for n <= 128)
  std::array<Complex, kMaxLength> twiddle_{};  // exp(2π√-1·j/n)
  std::array<Complex, kMaxLength> scratch_{};
  std::array<Complex, kMaxLength> radix_{};  // one butterfly of a general radix
};

}  // namespace quenzary::projection
