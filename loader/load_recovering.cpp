// The recovering load: the exact load's steps with a sink that turns each
// error into a diagnostic with its place, and explains refused ways.
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "loader/aspect_file.h"
#include "loader/definition_tree.h"
#include "loader/diagnostic_sink.h"
#include "loader/error_sink.h"
#include "loader/load_diagnostic.h"
#include "loader/load_story.h"
#include "syntax/expansion.h"

namespace plotweave::loader {

namespace {

// For a refused way: the first earlier way the model refuses it with, why,
// and the lines of both; or, for an aspect named twice, the line of the
// second mention.
// The entries of `way` whose aspects `other` mentions too, as written.
std::string shared_entries(std::span<const model::Entry> way, std::span<const model::Entry> other,
                           const SymbolTableBuilder& names) {
  std::string text;
  for (const model::Entry& entry : way) {
    const bool shared = std::any_of(other.begin(), other.end(), [&](const model::Entry& e) {
      return e.aspect == entry.aspect;
    });
    if (!shared) continue;
    if (!text.empty()) text += " & ";
    text += names.aspect_name(entry.aspect);
    text += ": ";
    text += names.value_name(entry.aspect, entry.from);
    if (entry.to != entry.from) {
      text += " > ";
      text += names.value_name(entry.aspect, entry.to);
    }
  }
  return text;
}

void explain(const RefusedWays& refusal, const SymbolTableBuilder& names, LoadDiagnostic& out) {
  // The leaves of each way as positions among the event's leaves, by the
  // same expansion of the same tree, then each position's line.
  syntax::Expression<std::uint64_t> positions;
  std::uint64_t leaf = 0;
  for (const auto& node : refusal.event.nodes()) {
    if (node.kind == syntax::ExpressionKind::Leaf) {
      positions.push_leaf(leaf++);
    } else {
      positions.push_group(node.kind, node.arity);
    }
  }
  const syntax::Alternatives<std::uint64_t> expanded = syntax::expand(positions);
  if (refusal.refused >= expanded.size() || refusal.refused >= refusal.ways.size()) return;
  const auto line_of = [&](std::uint64_t position) -> std::uint32_t {
    const auto at =
        std::upper_bound(refusal.lines.begin(), refusal.lines.end(), position,
                         [](std::uint64_t p, const LineLeaves& l) { return p < l.leaves; });
    return at == refusal.lines.end() ? 0 : narrow_line(at->line);
  };
  const std::span<const model::Entry> way = refusal.ways[refusal.refused];
  const std::span<const std::uint64_t> way_positions = expanded[refusal.refused];
  if (refusal.error == model::ChangeError::MultipleChangesForAspect) {
    for (std::size_t i = 1; i < way.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (way[j].aspect == way[i].aspect) {
          out.repeated_aspect_line = line_of(way_positions[i]);
          return;
        }
      }
    }
    return;
  }
  // The model's rule, for the first earlier way that fails it with this one.
  for (std::size_t earlier = 0; earlier < refusal.refused; ++earlier) {
    bool from_differs = false;
    bool to_differs = false;
    for (const model::Entry& a : refusal.ways[earlier]) {
      for (const model::Entry& b : way) {
        if (a.aspect != b.aspect) continue;
        from_differs |= a.from != b.from;
        to_differs |= a.to != b.to;
      }
    }
    if (from_differs && to_differs) continue;
    out.conflict =
        from_differs ? ConflictReason::NoAspectDiffersAfter : ConflictReason::NoAspectDiffersBefore;
    out.first_way_line = line_of(expanded[earlier].front());
    out.second_way_line = line_of(way_positions.front());
    out.first_way = shared_entries(refusal.ways[earlier], way, names);
    out.second_way = shared_entries(way, refusal.ways[earlier], names);
    return;
  }
}

}  // namespace

void DiagnosticSink::aspect_file_error(AspectFileError error, std::uint64_t line,
                                       std::string_view text) {
  LoadDiagnostic& d = add(error.path, line);
  if (const auto* declaration = std::get_if<Declaration>(&error.kind)) {
    d.column = declaration_column(declaration->error, text);
  }
  d.line_text = std::string(text);
  d.error = LoadError{std::move(error)};
}

void DiagnosticSink::definition_error(DefinitionError error) {
  LoadDiagnostic& d = add(error.path, 0);
  d.error = LoadError{std::move(error)};
}

void DiagnosticSink::line_error(std::string_view path, LineError error, std::string_view text) {
  LoadDiagnostic& d = add(path, error.line);
  d.column = line_error_column(error.kind, text);
  d.line_text = std::string(text);
  d.error = LoadError{DefinitionError{std::string(path), Parsing{std::move(error)}}};
}

void DiagnosticSink::refused_ways(std::string_view path, LineError error, const RefusedWays& ways) {
  line_error(path, std::move(error), {});
  explain(ways, names_, out_.back());
}

LoadDiagnostic& DiagnosticSink::add(std::string_view file, std::uint64_t line) {
  LoadDiagnostic& d = out_.emplace_back();
  d.file = std::string(file);
  d.line = narrow_line(line);
  return d;
}

namespace {

// Keeps at most a number of errors of each path, counting the rest. Errors
// come a file at a time, so the path of the last is kept to look up.
class BoundedSink final : public ErrorSink {
 public:
  BoundedSink(RecoveredStory& recovered, const SymbolTableBuilder& names, std::size_t most)
      : sink_(recovered.errors, names), more_(recovered.more_errors), most_(most) {}

  void aspect_file_error(AspectFileError error, std::uint64_t line,
                         std::string_view text) override {
    if (room(error.path)) sink_.aspect_file_error(std::move(error), line, text);
  }
  void definition_error(DefinitionError error) override {
    if (room(error.path)) sink_.definition_error(std::move(error));
  }
  void line_error(std::string_view path, LineError error, std::string_view text) override {
    if (room(path)) sink_.line_error(path, std::move(error), text);
  }
  void refused_ways(std::string_view path, LineError error, const RefusedWays& ways) override {
    if (room(path)) sink_.refused_ways(path, std::move(error), ways);
  }

 private:
  bool room(std::string_view path) {
    if (count_ == nullptr || path != path_) {
      path_.assign(path);
      count_ = &counts_[path_];
    }
    if (*count_ < most_) {
      ++*count_;
      return true;
    }
    auto more = more_.find(path);
    if (more == more_.end()) more = more_.emplace(std::string(path), 0).first;
    ++more->second;
    return false;
  }

  DiagnosticSink sink_;
  std::map<std::string, std::uint64_t, std::less<>>& more_;
  std::size_t most_;
  std::map<std::string, std::size_t, std::less<>> counts_;  // errors kept, by path
  std::string path_;                                         // the last error's
  std::size_t* count_ = nullptr;                             // and its count
};

}  // namespace

RecoveredStory load_story_recovering(const FileSystem& file_system, std::string_view story_path,
                                     std::optional<std::string_view> aspect_path,
                                     LoadObserver* observer, std::size_t max_errors_per_file) {
  RecoveredStory recovered;
  StoryDraft story;
  BoundedSink sink(recovered, story.names, max_errors_per_file);
  if (aspect_path) load_aspect_file(file_system, story, *aspect_path, sink, observer);
  load_definition_path(file_system, story, story_path, sink, observer);
  recovered.story = std::move(story).finish();
  return recovered;
}

}  // namespace plotweave::loader
