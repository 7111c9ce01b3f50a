// elementary_bits [24|53|64]: checks quenzary's elementary functions against
// the exact bits of elementary_cases.h, for the Windows builds (run under
// Wine by tools/test-windows.sh). On 32-bit x86 the argument first sets the
// x87 precision control to 24, 53 or 64 bits, as a calling program may: the
// results must not change. Prints each mismatch; status 1 if there is one.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "elementary_cases.h"
#if defined(_WIN32) && defined(__i386__)
#include <float.h>
#endif

int main(int argc, char** argv) {
#if defined(_WIN32) && defined(__i386__)
  if (argc > 1) {
    const int bits = std::atoi(argv[1]);
    _controlfp(bits == 24 ? _PC_24 : bits == 53 ? _PC_53 : _PC_64, _MCW_PC);
  }
#else
  (void)argc, (void)argv;
#endif
  int failures = 0, count = 0;
  for (const auto& c : quenzary::testing::kElementaryCases) {
    const double got = quenzary::testing::EvaluateElementary(c.function, c.x, c.y);
    ++count;
    if (std::memcmp(&got, &c.expected, sizeof got) != 0) {
      std::printf("%s(%a, %a) = %a, expected %a\n", c.function, c.x, c.y, got, c.expected);
      ++failures;
    }
  }
  std::printf("%d of %d elementary results with the expected bits\n", count - failures, count);
  return failures ? 1 : 0;
}
