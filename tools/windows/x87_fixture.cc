// What tools/windows/x87_check.py must refuse, linked as the module DLLs are
// (tools/test-windows.sh): a fraction taken by the C runtime's modf, which
// computes on the x87 unit at the caller's precision, and arithmetic in
// long double, which only the x87 unit has.
#include <cmath>

extern "C" double fraction(double x) {
  double whole;
  return std::modf(x, &whole);
}

extern "C" long double scaled(long double x, long double y) { return x * y + 1; }
