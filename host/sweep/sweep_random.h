// Random numbers of a sweep's draws, each computed from the seed, the draw
// and the stream alone (a counter-based generator): draw j of a sweep is
// the same whichever worker, process or node makes it, and in whatever
// order, so case k can be made again on its own.
#pragma once

#include <cstdint>

namespace quenzary::sweep {

// A uniform number in [0, 1) with 53 random bits.
double UniformAt(std::uint64_t seed, std::uint64_t draw, std::uint64_t stream);
// The same number mapped into (0, 1], for a logarithm.
double UniformOpenAt(std::uint64_t seed, std::uint64_t draw, std::uint64_t stream);

}  // namespace quenzary::sweep
