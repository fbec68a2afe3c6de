// The relations between the aspects and the events of a finished model: for
// each aspect the events that mention it and the events that change it, and
// for each event the events it can influence. Built once from the model, in
// one pass over its alternatives, by the readers that ask such questions;
// read-only afterwards, so a const Relations may be read from many threads.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "model/story_model.h"
#include "support/pod_vector.h"

namespace plotweave::model {

class Relations {
 public:
  // The relations of `model`, which must outlive them and stay where it is:
  // affected() and affects() read its alternatives again.
  explicit Relations(const StoryModel& model);

  // The events with an alternative that has an entry for `aspect`, ascending.
  // An aspect id that the model never handed out stops the program.
  [[nodiscard]] EventIdList mentioned_by(AspectId aspect) const;
  // The events with an alternative whose entry for `aspect` has different
  // from and to values, in the order they became members (ascending).
  [[nodiscard]] EventIdList changed_by(AspectId aspect) const;
  // The events `event` can influence, ascending: every event that mentions
  // an aspect `event` changes, and, for every aspect it only tests, the
  // events that mentioned that aspect when the testing alternative was
  // stored (those up to `event` itself, since alternatives arrive event by
  // event). An event id that the model never handed out stops the program.
  [[nodiscard]] std::vector<EventId> affected(EventId event) const;
  // Whether `other` is a member of affected(event), without building the list.
  [[nodiscard]] bool affects(EventId event, EventId other) const;

 private:
  // One ascending list of event ids per aspect, flat: the list of aspect a
  // is ids[starts[a]] up to ids[starts[a + 1]].
  struct EventLists {
    support::PodVector<std::uint32_t> starts;
    support::PodVector<std::uint32_t> ids;

    [[nodiscard]] std::span<const std::uint32_t> of(AspectId aspect) const {
      return {ids.data() + starts[aspect], starts[aspect + 1] - starts[aspect]};
    }
  };
  void require_aspect(AspectId aspect) const;

  const StoryModel* model_;
  EventLists mentioned_by_;
  EventLists changed_by_;
};

}  // namespace plotweave::model
