// The short form of wide states against the full one: a successor patched
// from its parent's short form is the short form of the successor made
// whole, with the same hash, and reads back as it; every store finds what
// it stored, and only that.
#include "explore/state_set.h"

#include <gtest/gtest.h>

#include <random>

namespace plotweave::explore {
namespace {

TEST(SparseStore, PatchedSuccessorsAreTheShortFormsOfTheWholeOnes) {
  std::mt19937_64 random(5);
  for (const std::size_t words : {1U, 3U, 64U, 65U, 130U}) {
    SCOPED_TRACE(testing::Message() << words << " words");
    const SparseStore store(words, 0, false, 4);
    std::vector<std::uint64_t> dense(words, 0);
    std::vector<std::uint64_t> form;
    std::vector<std::uint64_t> patched;
    std::vector<std::uint64_t> whole;
    std::vector<std::uint64_t> read;
    for (int step = 0; step < 2000; ++step) {
      // Mostly zeros, as near the start.
      store.prepare(dense.data(), form);
      const std::uint64_t hash = store.form_hash(form.data());
      ASSERT_EQ(hash, store.hash(dense.data()));
      // Updates of up to three words, some that clear a word whole.
      std::vector<WordTest> sets;
      for (std::uint64_t k = 1 + random() % 3; k > 0; --k) {
        const auto word = static_cast<std::uint32_t>(random() % words);
        const std::uint64_t mask = random() % 4 == 0 ? ~std::uint64_t{0} : random();
        const std::uint64_t bits = random() % 3 == 0 ? 0 : random() & mask;
        sets.push_back({word, mask, bits});
      }
      const std::uint64_t next_hash =
          store.successor(form.data(), hash, sets.data(), sets.data() + sets.size(), patched);
      for (const WordTest& set : sets) dense[set.word] = (dense[set.word] & ~set.mask) | set.bits;
      store.prepare(dense.data(), whole);
      ASSERT_EQ(patched, whole) << "step " << step;
      ASSERT_EQ(next_hash, store.hash(dense.data()));
      // Now and then back to zeros, so that words come and go.
      if (random() % 50 == 0) dense.assign(words, 0);
    }
  }
}

template <class Store>
void expect_finds_what_it_stored(std::size_t words, std::size_t bits) {
  std::mt19937_64 random(words * 31 + bits);
  Store store(words, bits, true, 8);
  std::vector<std::vector<std::uint64_t>> states;
  std::vector<std::uint64_t> form;
  const std::uint64_t top = bits >= 63 ? ~std::uint64_t{0} >> 1U : (std::uint64_t{1} << bits) - 1;
  for (std::uint32_t n = 0; n < 3000; ++n) {
    std::vector<std::uint64_t> state(words, 0);
    for (std::uint64_t& w : state) w = random() % 3 == 0 ? 0 : random() & top;
    const std::uint64_t hash = store.hash(state.data());
    const std::uint64_t* key = store.prepare(state.data(), form);
    StateRef ref = 0;
    const std::uint32_t before = store.find(key, hash);
    const bool added = store.insert(store.shard(hash), key, hash, ref);
    ASSERT_EQ(added, before == kAbsent);
    if (added) {
      store.set_number(ref, static_cast<std::uint32_t>(states.size()));
      states.push_back(state);
    } else {
      ASSERT_EQ(states[store.number(ref)], state);
    }
    // One-word stores read the state out of the entry itself.
    const std::uint64_t entry = store.entry(ref);
    std::vector<std::uint64_t> buffer;
    const std::uint64_t* read = store.state(entry, buffer);
    ASSERT_TRUE(std::equal(state.begin(), state.end(), read));
  }
  for (std::uint32_t n = 0; n < states.size(); ++n) {
    const std::uint64_t hash = store.hash(states[n].data());
    EXPECT_EQ(store.find(store.prepare(states[n].data(), form), hash), n);
  }
}

TEST(StateStores, FindWhatTheyStoredAndOnlyThat) {
  expect_finds_what_it_stored<DirectStore>(1, 12);
  expect_finds_what_it_stored<NarrowStore>(1, 40);
  expect_finds_what_it_stored<WideStore>(3, 64);
  expect_finds_what_it_stored<SparseStore>(70, 64);
}

}  // namespace
}  // namespace plotweave::explore
