// Test helpers: stories built directly through the model and the name tables,
// and in-memory streams, one of which fails on demand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "loader/story.h"
#include "model/story_model.h"
#include "support/test_streams.h"

namespace plotweave::check::testing {

using support::testing::FailingStream;
using support::testing::MemoryStream;

// Builds a story the way loading does: model ids and table entries in step.
class TestStory {
 public:
  // Declares an aspect with its value names (the first is the default).
  model::AspectId aspect(std::string name, std::vector<std::string> values) {
    const model::AspectId id = draft.model.add_aspect();
    loader::SymbolTableBuilder& names = draft.names;
    EXPECT_FALSE(values.empty()) << "an aspect without a default";
    const std::uint64_t added = names.add_aspect(
        names.intern(name).symbol, names.intern(values.empty() ? "" : values.front()).symbol);
    EXPECT_EQ(added, id);
    for (std::size_t v = 1; v < values.size(); ++v) {
      static_cast<void>(names.add_value(id, names.intern(values[v]).symbol));
    }
    return id;
  }

  // The change of `aspect` from value `from` to value `to`, by their names.
  [[nodiscard]] model::Entry change(std::string_view aspect, std::string_view from,
                                    std::string_view to) const {
    const model::AspectId a = aspect_id(aspect);
    return model::Entry{.aspect = a, .from = value_id(a, from), .to = value_id(a, to)};
  }
  // A pure test: `aspect` must have `value` and keeps it.
  [[nodiscard]] model::Entry test(std::string_view aspect, std::string_view value) const {
    return change(aspect, value, value);
  }

  // Adds an event named by `segments`, with one alternative per list of
  // changes; every alternative must be accepted by the model.
  model::EventId event(const std::vector<std::string>& segments,
                       const std::vector<std::vector<model::Entry>>& alternatives) {
    model::EventHandle handle = draft.model.add_event();
    for (const std::vector<model::Entry>& changes : alternatives) {
      const auto added = handle.add_alternative(changes);
      EXPECT_TRUE(added.has_value()) << "alternative refused by the model";
    }
    loader::NameTree::Node node = loader::NameTree::kRoot;
    for (const std::string& segment : segments) node = draft.name_segments.add(node, segment);
    draft.event_names.insert(handle.event(), loader::EventName{node});
    return handle.event();
  }

  // The story as built so far, finished; the draft stays as it is.
  [[nodiscard]] loader::Story finish() const { return loader::StoryDraft(draft).finish(); }

  loader::StoryDraft draft;

 private:
  [[nodiscard]] model::AspectId aspect_id(std::string_view name) const {
    for (std::size_t id = 0; id < draft.names.aspect_count(); ++id) {
      if (draft.names.aspect_name(id) == name) return id;
    }
    ADD_FAILURE() << "no aspect " << name;
    return 0;
  }
  [[nodiscard]] model::ValueId value_id(model::AspectId aspect, std::string_view name) const {
    for (std::size_t id = 0; id < draft.names.value_count(aspect); ++id) {
      if (draft.names.value_name(aspect, id) == name) return id;
    }
    ADD_FAILURE() << "no value " << name;
    return 0;
  }
};

}  // namespace plotweave::check::testing
