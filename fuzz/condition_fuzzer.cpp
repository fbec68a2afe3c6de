// Fuzz target of the expression parser reading names into a story: every line of the input is one expression, all of them one event's
// paragraph, as a definition file would have it. The resolved ids stay within
// the aspect table, and the alternatives that the model accepts keep the
// story's invariants.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz/story_invariants.h"
#include "loader/condition_names.h"
#include "loader/load_error.h"
#include "loader/story.h"
#include "support/utf8.h"
#include "syntax/expansion.h"
#include "syntax/expression.h"

namespace {

namespace loader = plotweave::loader;
namespace model = plotweave::model;
namespace syntax = plotweave::syntax;

void require(bool condition, const char* what) {
  if (!condition) plotweave::fuzz::require_none(std::string(what), "condition fuzzer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  loader::StoryDraft story;
  std::size_t lines = 0;
  syntax::Expression<model::Entry> event;
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    // The condition reader is only ever handed valid UTF-8 by the loader.
    if (!plotweave::support::is_valid_utf8(line)) continue;

    const std::size_t before = event.node_count();
    const auto parsed = loader::read_expression(line, story, event);
    require(story.names.aspect_count() == story.model.aspect_count(), "aspect table length");
    if (!parsed) {
      require(event.node_count() == before, "failed parse kept nodes");
      (void)loader::to_string(loader::LineErrorKind{loader::ExpressionFailed{parsed.error()}});
      continue;
    }
    ++lines;
  }
  if (lines == 0) return 0;
  if (lines > 1) event.push_group(syntax::ExpressionKind::And, lines);

  for (const auto& node : event.nodes()) {
    if (node.kind != syntax::ExpressionKind::Leaf) continue;
    const model::Entry& change = node.leaf;
    require(change.aspect < story.names.aspect_count(), "aspect id out of range");
    const std::size_t values = story.names.value_count(change.aspect);
    require(change.from < values && change.to < values, "value id out of range");
  }

  const syntax::ExpansionSize expansion = syntax::expansion_size(event);
  if (expansion.alternatives > syntax::kMaxAlternatives ||
      expansion.leaves > syntax::kMaxExpandedLeaves) {
    return 0;
  }
  const auto alternatives = syntax::expand(event);
  model::EventHandle handle = story.model.add_event();
  story.event_names.insert(handle.event(),
                           loader::EventName{story.name_segments.add(loader::NameTree::kRoot, "e")});
  for (const auto alternative : alternatives) {
    if (!handle.add_alternative(alternative)) break;
  }
  plotweave::fuzz::require_none(plotweave::fuzz::check_story(std::move(story).finish()), "story invariant");
  return 0;
}
