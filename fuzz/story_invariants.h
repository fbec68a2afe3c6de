// Invariants of a loaded story and of its structural report, each re-checked
// from the alternatives alone with plain sets: a reference that the fuzz
// targets and the property test hold the loader, the model and the analysis to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/analysis.h"
#include "loader/file_system.h"
#include "loader/story.h"
#include "model/story_model.h"

namespace plotweave::fuzz {

// The first broken invariant of `story`, described, or nothing: table lengths
// equal to the model's, ids in range, one entry per aspect and alternative,
// alternatives of one event pairwise compatible, every event named, and the
// three relations equal to a literal replay of their update rule.
[[nodiscard]] std::optional<std::string> check_story(const loader::Story& story);

// What the analysis must find, computed with plain sets from the alternatives
// and the number of values of every aspect.
struct ReferenceReport {
  std::set<std::pair<std::uint64_t, std::uint64_t>> without_input;
  std::set<std::pair<std::uint64_t, std::uint64_t>> without_output;
  std::vector<model::EventId> always_beginnings;
  std::vector<model::EventId> always_unreachables;
  std::vector<model::EventId> always_endings;
  std::vector<model::EventId> sometimes_beginnings;
  std::vector<model::EventId> sometimes_unreachables;
  std::vector<model::EventId> sometimes_endings;
};

[[nodiscard]] ReferenceReport reference_report(const loader::Story& story);

// The first difference between `report` and `reference`, or nothing; also
// checks that no event is in both lists of one property.
[[nodiscard]] std::optional<std::string> compare_report(const check::StructuralReport& report,
                                                        const ReferenceReport& reference);

// The recovering load against the exact one on the same files: no error
// exactly when the exact load succeeds, and then the same story; otherwise
// its first error is the exact load's. The story it keeps always keeps the
// invariants, no place is reported twice, and every quoted character has its
// column. Sets `failed` when the exact load fails.
[[nodiscard]] std::optional<std::string> compare_recovering(
    const loader::FileSystem& files, std::string_view story_path,
    std::optional<std::string_view> aspect_path, bool& failed);

// Prints `broken` and aborts when there is something to print, so that the
// fuzzer records the input.
void require_none(const std::optional<std::string>& broken, const char* what);

}  // namespace plotweave::fuzz
