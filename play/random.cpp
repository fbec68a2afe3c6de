// The seeding of play's random streams.
#include "play/random.h"

namespace plotweave::play {

std::uint64_t mix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30U)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27U)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31U);
}

Random::Random(std::uint64_t seed) {
  // splitmix64 fills the four words, so that no seed gives the all-zero
  // state xoshiro cannot leave.
  std::uint64_t x = seed;
  for (std::uint64_t& word : s_) {
    word = mix64(x);
    x += 0x9E3779B97F4A7C15ULL;
  }
}

}  // namespace plotweave::play
