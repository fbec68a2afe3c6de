// Stories for play's tests: one written out as a single file and loaded
// from memory, and random ones that always load (any two ways of an event
// begin with a selector aspect whose from values and to values all differ).
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "loader/load_error.h"
#include "loader/load_story.h"
#include "loader/memory_file_system.h"

namespace plotweave::play::testing {

inline loader::Story load(std::string_view text) {
  loader::MemoryFileSystem files;
  files.add_file("story.pvd", text);
  auto story = loader::load_story(files, "story.pvd", std::nullopt);
  if (!story) {
    ADD_FAILURE() << loader::to_string(story.error()) << "\n" << text;
    files.add_file("empty.pvd", "");
    return std::move(*loader::load_story(files, "empty.pvd", std::nullopt));
  }
  return std::move(*story);
}

// A story of two to five aspects of two to four values (declared, so that
// the first is the default) and up to ten events of up to three ways.
inline std::string random_story_text(std::mt19937_64& random) {
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::size_t aspects = 2 + pick(4);
  std::vector<std::size_t> values(aspects);
  std::string text;
  for (std::size_t a = 0; a < aspects; ++a) {
    values[a] = 2 + pick(3);
    text += "a" + std::to_string(a) + ": v0\n";
  }
  const auto value = [](std::size_t v) { return "v" + std::to_string(v); };
  const std::size_t events = 1 + pick(10);
  for (std::size_t e = 0; e < events; ++e) {
    text += "\n# event " + std::to_string(e) + "\n";
    const std::size_t selector = pick(aspects);
    const std::size_t ways = 1 + pick(std::min<std::size_t>(3, values[selector]));
    const std::size_t from = pick(values[selector]);
    const std::size_t to = pick(values[selector]);
    for (std::size_t w = 0; w < ways; ++w) {
      if (w > 0) text += "\n";
      const std::size_t f = (from + w) % values[selector];
      const std::size_t t = (to + w) % values[selector];
      text += "a" + std::to_string(selector) + ": " + value(f);
      if (f != t) text += " > " + value(t);
      text += "\n";
      std::vector<bool> used(aspects, false);
      used[selector] = true;
      for (std::size_t k = pick(3); k > 0; --k) {
        const std::size_t a = pick(aspects);
        if (used[a]) continue;
        used[a] = true;
        const std::size_t cf = pick(values[a]);
        const std::size_t ct = pick(2) == 0 ? cf : pick(values[a]);
        text += "a" + std::to_string(a) + ": " + value(cf);
        if (ct != cf) text += " > " + value(ct);
        text += "\n";
      }
    }
  }
  return text;
}

}  // namespace plotweave::play::testing
