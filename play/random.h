// The random numbers of play: the same from the same seed on every machine
// and with every library, so that a run of random players can be repeated.
// xoshiro256** for the stream, seeded through splitmix64; no standard
// distribution, whose results differ between libraries.
#pragma once

#include <cstdint>

namespace plotweave::play {

// The product of two words, whole (a GNU extension both compilers have).
__extension__ using Uint128 = unsigned __int128;

class Random {
 public:
  explicit Random(std::uint64_t seed);

  std::uint64_t next() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17U;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }

  // A number in [0, n), each equally likely; n must be at least 1.
  std::uint64_t below(std::uint64_t n) {
    // Multiply and keep the high word, rejecting the few products that would
    // make the low values more likely.
    Uint128 product = static_cast<Uint128>(next()) * n;
    auto low = static_cast<std::uint64_t>(product);
    if (low < n) {
      const std::uint64_t threshold = (0 - n) % n;
      while (low < threshold) {
        product = static_cast<Uint128>(next()) * n;
        low = static_cast<std::uint64_t>(product);
      }
    }
    return static_cast<std::uint64_t>(product >> 64U);
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) {
    return (x << static_cast<unsigned>(k)) | (x >> static_cast<unsigned>(64 - k));
  }
  std::uint64_t s_[4];
};

// splitmix64's step: a well-mixed function of `x`.
[[nodiscard]] std::uint64_t mix64(std::uint64_t x);

// The seed of playthrough `index` of a run seeded with `seed`: each has a
// stream of its own, so that what a player does depends on nothing but the
// seed and its number, whichever thread plays it.
[[nodiscard]] inline std::uint64_t playthrough_seed(std::uint64_t seed, std::uint64_t index) {
  return mix64(mix64(seed) ^ mix64(index + 0x632BE59BD9B4E019ULL));
}

}  // namespace plotweave::play
