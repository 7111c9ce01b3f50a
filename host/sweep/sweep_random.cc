#include "sweep_random.h"

namespace quenzary::sweep {

namespace {

// The finaliser of SplitMix64: every input bit reaches every output bit.
std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

std::uint64_t Bits(std::uint64_t seed, std::uint64_t draw, std::uint64_t stream) {
  const std::uint64_t key = Mix(seed + 0x9e3779b97f4a7c15ULL * (stream + 1));
  return Mix(key ^ Mix(draw + 0x632be59bd9b4e019ULL)) >> 11;
}

}  // namespace

double UniformAt(std::uint64_t seed, std::uint64_t draw, std::uint64_t stream) {
  return static_cast<double>(Bits(seed, draw, stream)) * 0x1.0p-53;
}

double UniformOpenAt(std::uint64_t seed, std::uint64_t draw, std::uint64_t stream) {
  return static_cast<double>(Bits(seed, draw, stream) + 1) * 0x1.0p-53;
}

}  // namespace quenzary::sweep
