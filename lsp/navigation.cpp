// Definitions, references and renames of aspects and values.
#include <fmt/format.h>

#include "loader/condition_names.h"
#include "lsp/feature_support.h"
#include "support/display_text.h"
#include "support/utf8.h"
#include "syntax/white_space.h"

namespace plotweave::lsp {

namespace {

// Where the loader met `target` first in `names`, the names of one file
// (or of the aspect file and a story of one file): the line, or nothing
// when they do not hold it.
std::optional<loader::SourceLocation> first_place(const loader::SymbolTableBuilder& names,
                                                  const loader::SourceMap& sources,
                                                  const Target& target) {
  const auto aspect = names.find_aspect(target.aspect);
  if (!aspect) return std::nullopt;
  // An aspect is placed by its value 0: the line recorded for that id stands for the aspect
  // itself.
  if (target.kind == Mention::Kind::Aspect) return sources.value(*aspect, 0);
  const auto value = names.find_value(*aspect, target.value);
  if (!value) return std::nullopt;
  return sources.value(*aspect, *value);
}

// The mention of `target` on the loader's line `line` of `file`, else its
// first mention in the file.
const Mention* mention_on(const ReadFile& file, const Target& target, std::uint32_t line) {
  const std::string_view text = file.text->text();
  // The line becomes a byte range of the text, since mentions carry byte spans and no line
  // numbers.
  const std::size_t begin = file.text->loader_line_start(line);
  const std::size_t end = begin + file.text->loader_line(line).size();
  const Mention* first = nullptr;
  for (const Mention& mention : file.index->mentions) {
    if (!target.names(mention, *file.index, text)) continue;
    // A mention counts as on the line only when its whole name lies within [begin, end]. The first
    // one there wins at once, even if an earlier line mentions the target too.
    if (mention.name.begin >= begin && mention.name.end <= end) return &mention;
    if (first == nullptr) first = &mention;
  }
  // Null only when nothing in the file names the target; a line that does not hold it still gives
  // the file's first mention.
  return first;
}

// Every mention of `target` in the story's files, in their order.
template <class Visit>
void each_mention(const Workspace& workspace, const Target& target, Visit&& visit) {
  for (const ReadFile& file : workspace.reading().files()) {
    const std::string_view text = file.text->text();
    for (const Mention& mention : file.index->mentions) {
      // A mention holds only spans, so the index and text of its own file must go with it to be
      // compared by name.
      if (target.names(mention, *file.index, text)) visit(file, mention);
    }
  }
}

}  // namespace

std::optional<Location> definition(const Workspace& workspace, std::string_view path,
                                   std::size_t offset) {
  // The search goes from the most exact source to the least: the names the walk met, the drafts of
  // the tree's files in order, then the bare mentions. The first that leads to a mention in a
  // file's text is the answer.
  const Pointed pointed = mention_at(workspace, path, offset);
  if (pointed.mention == nullptr) return std::nullopt;
  const StoryReading& reading = workspace.reading();
  // The loader's first meeting with the name: in the aspect file or a story
  // of one file (read by the walk), else in the first file of the walk's
  // order whose image holds it.
  const auto at = [&](const ReadFile& file, std::uint32_t line) -> std::optional<Location> {
    // The loader knows only a line; the mention supplies the exact range of the name. With no
    // mention in the file this gives nothing, and the callers below go on searching instead of
    // ending.
    if (const Mention* mention = mention_on(file, pointed.target, line)) {
      return location_of(*file.text, mention->name);
    }
    return std::nullopt;
  };
  if (const auto& walk = reading.walk()) {
    if (const auto place = first_place(walk->base.names, walk->base.sources, pointed.target)) {
      if (const ReadFile* file = reading.find(place->file)) {
        if (auto found = at(*file, place->line)) return found;
      }
    }
  }
  for (std::size_t f = reading.first_tree_file(); f < reading.files().size(); ++f) {
    const ReadFile& file = reading.files()[f];
    // A file without a kept image has no draft to ask, and following the null pointer would crash.
    // Its mentions still count in the last step.
    if (file.kept == nullptr) continue;
    const loader::StoryDraft& draft = file.kept->image.draft;
    if (const auto place = first_place(draft.names, draft.sources, pointed.target)) {
      if (auto found = at(file, place->line)) return found;
    }
  }
  // A name the loader never met (only on lines it refused): its first
  // mention in the text.
  std::optional<Location> first;
  // each_mention cannot be stopped early, so the test on `first` keeps later mentions from
  // replacing the one found.
  each_mention(workspace, pointed.target, [&](const ReadFile& file, const Mention& mention) {
    if (!first) first = location_of(*file.text, mention.name);
  });
  return first;
}

std::vector<Location> references(const Workspace& workspace, std::string_view path,
                                 std::size_t offset, bool include_declaration) {
  std::vector<Location> out;
  const Pointed pointed = mention_at(workspace, path, offset);
  if (pointed.mention == nullptr) return out;
  // Empty here means "leave nothing out": either the caller wants the declaration as well, or no
  // definition was found. The lookup is made only when its result is needed.
  const std::optional<Location> declaration =
      include_declaration ? std::nullopt : definition(workspace, path, offset);
  each_mention(workspace, pointed.target, [&](const ReadFile& file, const Mention& mention) {
    Location location = location_of(*file.text, mention.name);
    // This equality works because definition() also builds its result with location_of on a
    // mention's name. With mentions at A, B and C and the definition at A, the answer is B and C.
    if (declaration && location == *declaration) return;
    out.push_back(std::move(location));
  });
  return out;
}

std::optional<PreparedRename> prepare_rename(const Workspace& workspace, std::string_view path,
                                             std::size_t offset) {
  const Pointed pointed = mention_at(workspace, path, offset);
  if (pointed.mention == nullptr) return std::nullopt;
  // The range covers just the name under the cursor, not the other mentions that rename() will
  // change.
  return PreparedRename{
      range_of(*pointed.file->text, pointed.mention->name),
      support::display_text(pointed.mention->kind == Mention::Kind::Aspect ? pointed.target.aspect
                                                                           : pointed.target.value)};
}

tl::expected<FileEdits, std::string> rename(const Workspace& workspace, std::string_view path,
                                            std::size_t offset, std::string_view new_name) {
  const Pointed pointed = mention_at(workspace, path, offset);
  if (pointed.mention == nullptr)
    return tl::unexpected(std::string("No aspect or value here to rename"));
  const Target& target = pointed.target;
  const bool is_aspect = target.kind == Mention::Kind::Aspect;
  if (new_name.empty()) return tl::unexpected(std::string("A new name may not be empty"));
  if (!support::is_valid_utf8(new_name) || syntax::trim(new_name) != new_name) {
    return tl::unexpected(std::string("A name may not begin or end with white space"));
  }
  // The name is known to be valid UTF-8 by now, so this looks at characters and not at stray
  // bytes. For "a.b" the message names '.' as U+002E, the number padded to four hexadecimal
  // digits.
  if (const auto bad = loader::find_invalid_character(new_name)) {
    return tl::unexpected(fmt::format(
        "\"{}\" breaks the name rule: the character '{}' (U+{:04X}) is not allowed; names hold "
        "letters, digits, spaces, '-' and '_'",
        new_name, support::display_text(loader::to_utf8(*bad)), static_cast<std::uint32_t>(*bad)));
  }
  const std::string_view old_name = is_aspect ? target.aspect : target.value;
  // An unchanged name succeeds with no edits. This must come before the collision test, where the
  // target's own mentions would make the name count as taken.
  if (new_name == old_name) return FileEdits{};
  // A collision merges two names into one: refused.
  const Target taken_as{target.kind, is_aspect ? new_name : target.aspect,
                        is_aspect ? std::string_view() : new_name};
  bool taken = false;
  // The text is searched first, which also finds names on lines the loader refused.
  each_mention(workspace, taken_as, [&](const ReadFile&, const Mention&) { taken = true; });
  // There may be no analysis, or one without a story; the mentions alone decide then. For an
  // aspect, finding the name is enough, while for a value the new name must also be found under
  // the aspect.
  if (const Analysis* analysis = workspace.analysis(); analysis != nullptr && analysis->story) {
    const auto aspect = analysis->story->find_aspect(taken_as.aspect);
    taken = taken || (aspect && (is_aspect || analysis->story->find_value(*aspect, new_name)));
  }
  if (taken) {
    return tl::unexpected(is_aspect
                              ? fmt::format("An aspect named \"{}\" already exists", new_name)
                              : fmt::format("The aspect \"{}\" already has a value named \"{}\"",
                                            support::display_text(target.aspect), new_name));
  }
  FileEdits edits;
  each_mention(workspace, target, [&](const ReadFile& file, const Mention& mention) {
    // Comparing with the last entry alone is enough, because each_mention finishes one file before
    // it starts the next. Mentions in a, a, b give two entries, with two edits and one; a file
    // without mentions gets none. If the visiting order ever mixed files, a path could get several
    // entries.
    if (edits.empty() || edits.back().first != file.text->path) {
      edits.emplace_back(file.text->path, std::vector<TextEdit>());
    }
    // Ranges are all measured on the text as it stands now, before any of these edits is applied.
    edits.back().second.push_back(
        TextEdit{range_of(*file.text, mention.name), std::string(new_name)});
  });
  return edits;
}

}  // namespace plotweave::lsp
