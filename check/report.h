// The printed report: up to eight sections in a fixed order, each a title
// line, one line per finding and an empty line; empty sections are left out.
#pragma once

#include <span>
#include <string_view>

#include "check/analysis.h"
#include "check/condition_set.h"
#include "support/output_buffer.h"
#include "loader/story.h"
#include "model/story_model.h"

namespace plotweave::check {

// Prints the sections of `report` to `out`: the conditions without input and
// without output, then the always and the sometimes beginnings, unreachables
// and endings. Names come from `story`, the story analysed, which is only
// read. Write failures are collected in `out` and reported by its finish().
void print_report(const StructuralReport& report, const loader::Story& story,
                  support::OutputBuffer& out);

// Prints "{title}:", a line "- {aspect}: {value}" per member in ascending
// aspect id, then value id, with the names of `story`'s aspect table, and an
// empty line; nothing at all for an empty set.
void print_condition_section(std::string_view title, const ConditionSet& set,
                             const loader::Story& story, support::OutputBuffer& out);

// Prints "{title}:", a line per event in list order with its name segments
// joined by " ▶ " (control characters in them shown as U+FFFD), and an empty line; nothing at all for an empty list. An id
// that the event-name table does not hold stops the program.
void print_event_section(std::string_view title, std::span<const model::EventId> events,
                         const loader::Story& story, support::OutputBuffer& out);

}  // namespace plotweave::check
