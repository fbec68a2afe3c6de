// Hovers and code lenses: what the story and its exploration say of a
// name or an event.
#include <fmt/format.h>

#include <algorithm>

#include "findings/names.h"
#include "lsp/event_text.h"
#include "lsp/feature_support.h"
#include "support/display_text.h"

namespace plotweave::lsp {

namespace {

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

std::string shown(std::string_view name) {
  if (name.empty()) return "(empty)";
  return "`" + support::display_text(name) + "`";
}

// The story's id of event `event` of `file`, when the last analysis read
// the file as it is now and the story holds the event: the file's events
// are a run of the story's, in the order of the file's own ids.
std::optional<model::EventId> event_id(const Workspace& workspace, const ReadFile& file,
                                       const IndexedEvent& event) {
  const Analysis* analysis = workspace.analysis();
  if (!event.id || analysis == nullptr || !analysis->story ||
      !workspace.analysed_as_read(file.text->path)) {
    return std::nullopt;
  }
  const auto run = analysis->events_of.find(file.text->path);
  if (run == analysis->events_of.end() || *event.id >= run->second.second) return std::nullopt;
  return run->second.first + *event.id;
}

// The aspect's default, and its values with how many events require and
// set each, added up over the files as they are now read.
std::string aspect_hover(const Workspace& workspace, const Target& target) {
  std::string text =
      target.kind == Mention::Kind::Value
          ? fmt::format("**{}**: value of the aspect {}", shown(target.value), shown(target.aspect))
          : fmt::format("**{}**: aspect", shown(target.aspect));
  const StoryReading& reading = workspace.reading();
  struct Value {
    std::string_view name;
    NameCounts::Uses uses;
  };
  std::vector<Value> values;  // in the story's order
  std::uint64_t events = 0;
  // `first`: 1 for a file's image, whose value 0 stands for a default it
  // does not know.
  const auto add = [&](const loader::SymbolTableBuilder& names, const NameCounts& counts,
                       std::size_t first) {
    const auto aspect = names.find_aspect(target.aspect);
    if (!aspect || *aspect >= counts.events.size()) return false;
    events += counts.events[*aspect];
    for (std::size_t v = first; v < names.value_count(*aspect); ++v) {
      const std::string_view name = names.value_name(*aspect, v);
      const NameCounts::Uses& uses = counts.uses(*aspect, v);
      const auto it = std::find_if(values.begin(), values.end(),
                                   [&](const Value& known) { return known.name == name; });
      if (it == values.end()) {
        values.push_back(Value{name, uses});
      } else {
        it->uses.required += uses.required;
        it->uses.set += uses.set;
      }
    }
    return true;
  };
  const bool declared =
      reading.walk() != nullptr && add(reading.walk()->base.names, reading.walk_counts(), 0);
  // An aspect the walk does not declare starts with the empty value.
  if (!declared) values.push_back(Value{"", {}});
  for (const ReadFile& file : reading.files()) {
    if (file.counts != nullptr) add(file.kept->image.draft.names, *file.counts, 1);
  }
  if (events == 0 && !declared) return text + "\n\nno event mentions it";
  text += fmt::format("\n\ndefault {}; {} mention it", shown(values.front().name),
                      plural(events, "event", "events"));
  text += "\n";
  for (const Value& value : values) {
    if (target.kind == Mention::Kind::Value && value.name != target.value) continue;
    text += fmt::format("\n- {}: required by {}, set by {}", shown(value.name),
                        plural(value.uses.required, "event", "events"),
                        plural(value.uses.set, "event", "events"));
  }
  return text;
}

}  // namespace

// What the lens of an event says, and its hover: from the last analysis
// when it read the file as it is now; otherwise its ways alone.
EventWords words_of(const Workspace& workspace, const ReadFile& file, const IndexedEvent& event) {
  if (const auto id = event_id(workspace, file, event)) {
    const Analysis& analysis = *workspace.analysis();
    static const std::vector<std::string> kNoWhy;
    const auto why = analysis.never_why.find(*id);
    return event_words(*analysis.story, analysis.exploration.get(), analysis.budget, *id,
                       why == analysis.never_why.end() ? kNoWhy : why->second);
  }
  EventWords words;
  words.lens = plural(event.paragraphs, "way", "ways");
  words.hover = words.lens;
  return words;
}

std::string lens_of(const Workspace& workspace, const ReadFile& file, const IndexedEvent& event) {
  return words_of(workspace, file, event).lens;
}

std::optional<Hover> hover(const Workspace& workspace, std::string_view path, std::size_t offset) {
  const Pointed pointed = mention_at(workspace, path, offset);
  if (pointed.file == nullptr) return std::nullopt;
  if (pointed.mention != nullptr) {
    return Hover{aspect_hover(workspace, pointed.target),
                 range_of(*pointed.file->text, pointed.mention->name)};
  }
  // On a header: its event.
  const FileIndex& index = *pointed.file->index;
  for (const Header& header : index.headers) {
    if (offset < header.line_span.begin || offset > header.line_span.end) continue;
    if (header.event < 0) return std::nullopt;
    const IndexedEvent& event = index.events[static_cast<std::size_t>(header.event)];
    std::string text;
    if (const auto id = event_id(workspace, *pointed.file, event)) {
      text = "**" + findings::Names(*workspace.analysis()->story).event(*id) + "**\n\n" +
             words_of(workspace, *pointed.file, event).hover;
    } else {
      text = "**" + support::display_text(header.name.of(pointed.file->text->text())) + "**\n\n" +
             plural(event.paragraphs, "way", "ways") + " (the story is being analysed)";
    }
    return Hover{std::move(text), range_of(*pointed.file->text, header.name)};
  }
  return std::nullopt;
}

std::vector<CodeLens> code_lenses(const Workspace& workspace, std::string_view path) {
  std::vector<CodeLens> out;
  const ReadFile* file = workspace.reading().find(path);
  if (file == nullptr) return out;
  for (const IndexedEvent& event : file->index->events) {
    if (out.size() >= kMaxFileEntries) break;
    // Events the story holds: one that failed to load has no verdict.
    if (!event_id(workspace, *file, event)) continue;
    Span span;
    if (event.header >= 0) {
      span = file->index->headers[static_cast<std::size_t>(event.header)].name;
    } else {
      const auto at = static_cast<std::uint32_t>(file->text->loader_line_start(event.line));
      span = Span{at, at};
    }
    out.push_back(CodeLens{range_of(*file->text, span), lens_of(workspace, *file, event)});
  }
  return out;
}

}  // namespace plotweave::lsp
