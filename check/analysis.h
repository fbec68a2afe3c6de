// The structural analysis of a loaded story: conditions that nothing brings
// about or nothing requires, and events that are beginnings, unreachable or
// endings, always or only in some of their alternatives.
#pragma once

#include <cstddef>
#include <vector>

#include "check/condition_set.h"
#include "loader/story.h"
#include "model/story_model.h"

namespace plotweave::check {

// What the analysis found, by ids: the names are the story's. Every event list
// is in ascending event id, each id at most once; an event is in at most one of
// the two lists of a property.
struct StructuralReport {
  ConditionSet without_input;   // non-default conditions that no entry brings about
  ConditionSet without_output;  // conditions, defaults included, that no entry requires
  std::vector<model::EventId> always_beginnings;
  std::vector<model::EventId> always_unreachables;
  std::vector<model::EventId> always_endings;
  std::vector<model::EventId> sometimes_beginnings;
  std::vector<model::EventId> sometimes_unreachables;
  std::vector<model::EventId> sometimes_endings;
};

// Analyses `story`, which it only reads. Cannot fail on a story that loading
// returned; a model that disagrees with its aspect table (an aspect or value
// id the table does not hold, or a different number of aspects) is a broken
// invariant and stops the program.
[[nodiscard]] StructuralReport analyze_story(const loader::Story& story);
// The same on up to `jobs` threads (1: on the caller's alone), with the same
// result whatever the number.
[[nodiscard]] StructuralReport analyze_story(const loader::Story& story, std::size_t jobs);

}  // namespace plotweave::check
