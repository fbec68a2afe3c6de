// The three steps of the structural analysis: seed the condition sets, take
// out what the events touch, then classify every event by its alternatives.
#include "check/analysis.h"

#include <memory>
#include <string>
#include <utility>

#include "support/fatal.h"

namespace plotweave::check {
namespace {

// The sets as step 2 leaves them; `defaults_without_input` serves step 3 only.
struct Sets {
  ConditionSet without_input;
  ConditionSet defaults_without_input;
  ConditionSet without_output;
};

Sets seed(const std::shared_ptr<const ConditionTable>& table) {
  Sets sets{ConditionSet(table), ConditionSet(table), ConditionSet(table)};
  const std::vector<std::size_t>& offsets = table->offsets();
  for (std::size_t aspect = 0; aspect + 1 < offsets.size(); ++aspect) {
    for (std::size_t index = offsets[aspect]; index < offsets[aspect + 1]; ++index) {
      sets.without_output.insert_at(index);
      if (index == offsets[aspect]) {
        sets.defaults_without_input.insert_at(index);
      } else {
        sets.without_input.insert_at(index);
      }
    }
  }
  return sets;
}

// An entry brings about its `to` condition when it changes the value, and
// requires its `from` condition in every case.
void remove_touched(const model::StoryModel& model, const ConditionTable& table, Sets& sets) {
  for (model::EventId id = 0; id < model.event_count(); ++id) {
    const model::Event event = model.event(id);
    for (std::size_t i = 0; i < event.alternative_count(); ++i) {
      for (const model::Entry& entry : event.alternative(i)) {
        const std::size_t from = table.index({entry.aspect, entry.from});
        if (entry.from != entry.to) {
          const std::size_t to = table.index({entry.aspect, entry.to});
          (entry.to == 0 ? sets.defaults_without_input : sets.without_input).remove_at(to);
        }
        sets.without_output.remove_at(from);
      }
    }
  }
}

// Appends `id` to the always-list when every one of `total` alternatives has
// the property, to the sometimes-list when only some have it.
void classify(std::size_t having, std::size_t total, model::EventId id,
              std::vector<model::EventId>& always, std::vector<model::EventId>& sometimes) {
  if (having == total) {
    always.push_back(id);
  } else if (having != 0) {
    sometimes.push_back(id);
  }
}

// Fills the six event lists of `lists` from the sets as step two left them.
void classify_events(const model::StoryModel& model, const ConditionTable& table,
                     const Sets& sets, StructuralReport& lists) {
  // Room for every event in every list: only the part filled is ever
  // touched, and no list is copied while it grows.
  for (auto* list : {&lists.always_beginnings, &lists.always_unreachables, &lists.always_endings,
                     &lists.sometimes_beginnings, &lists.sometimes_unreachables,
                     &lists.sometimes_endings}) {
    list->reserve(model.event_count());
  }
  for (model::EventId id = 0; id < model.event_count(); ++id) {
    const model::Event event = model.event(id);
    const std::size_t total = event.alternative_count();
    // An event without alternatives lands in no list.
    if (total == 0) continue;
    std::size_t beginnings = 0;
    std::size_t unreachables = 0;
    std::size_t endings = 0;
    for (std::size_t i = 0; i < total; ++i) {
      // Each rule asks something of every entry, so an alternative without
      // entries has all three properties.
      bool beginning = true;
      bool unreachable = true;
      bool ending = true;
      for (const model::Entry& entry : event.alternative(i)) {
        const std::size_t from = table.index({entry.aspect, entry.from});
        // The defaults set holds value 0 only and the other set never does,
        // so a single membership test per set decides both value kinds.
        beginning = beginning && sets.defaults_without_input.contains_at(from);
        unreachable = unreachable && sets.without_input.contains_at(from);
        if (entry.from != entry.to) {
          ending = ending && sets.without_output.contains_at(table.index({entry.aspect, entry.to}));
        }
        if (!beginning && !unreachable && !ending) break;
      }
      beginnings += beginning ? 1 : 0;
      unreachables += unreachable ? 1 : 0;
      endings += ending ? 1 : 0;
    }
    classify(beginnings, total, id, lists.always_beginnings, lists.sometimes_beginnings);
    classify(unreachables, total, id, lists.always_unreachables, lists.sometimes_unreachables);
    classify(endings, total, id, lists.always_endings, lists.sometimes_endings);
  }
}

}  // namespace

StructuralReport analyze_story(const loader::Story& story) {
  const model::StoryModel& model = story.model;
  if (story.aspects.size() != model.aspect_count()) {
    support::fatal("the aspect table holds " + std::to_string(story.aspects.size()) +
                   " aspects, the model " + std::to_string(model.aspect_count()));
  }
  const auto table = std::make_shared<const ConditionTable>(story.aspects);

  Sets sets = seed(table);
  remove_touched(model, *table, sets);

  // The classification still reads the sets, so they move into the report
  // only afterwards; the lists are filled in place.
  StructuralReport report{ConditionSet(table), ConditionSet(table), {}, {}, {}, {}, {}, {}};
  classify_events(model, *table, sets, report);
  report.without_input = std::move(sets.without_input);
  report.without_output = std::move(sets.without_output);
  return report;
}

}  // namespace plotweave::check
