// The recovering load: the exact load, run again after each error over a view
// of the files that drops what failed, until the story loads.
#include "lint/recovering_load.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <variant>

#include "lint/event_ways.h"
#include "lint/source_text.h"
#include "loader/aspect_file.h"
#include "loader/condition_names.h"
#include "loader/load_story.h"
#include "loader/utf8.h"
#include "syntax/header_line.h"
#include "syntax/white_space.h"

namespace plotweave::lint {
namespace {

// Runs the exact load over a masked view of the files, round after round, until it succeeds,
// kMaxErrors is reached, or an error cannot be dropped or comes back. Each round's error goes to a
// place_and_drop overload, which fills in the diagnostic's place and then hides a path, replaces
// lines or gives up the aspect file; errors in the text of a definition file go on to the drop
// overload for their kind. Masks only accumulate, and the text used for placing is read through
// the same masks as the load. Replacements keep the number of lines, so the line numbers of later
// errors still hold.
class StringFile final : public loader::File {
 public:
  explicit StringFile(std::string text) : text_(std::move(text)) {}
  tl::expected<std::size_t, loader::ReadFailure> read(std::span<char> buffer) override {
    // Once the text is spent, n is 0, which readers take as the end of the file. Ten bytes read
    // through a buffer of four come as 4, 4, 2 and then 0.
    const std::size_t n = std::min(buffer.size(), text_.size() - position_);
    std::memcpy(buffer.data(), text_.data() + position_, n);
    position_ += n;
    return n;
  }

 private:
  std::string text_;
  std::size_t position_ = 0;
};

// Passes over the hidden entries of one folder. It refers to the set inside MaskedFileSystem and
// does not copy it, so a listing must not outlive the file system that gave it.
class FilteredListing final : public loader::DirectoryListing {
 public:
  FilteredListing(std::unique_ptr<loader::DirectoryListing> inner, std::string directory,
                  const std::set<std::string, std::less<>>& hidden)
      : inner_(std::move(inner)), directory_(std::move(directory)), hidden_(hidden) {}
  tl::expected<std::optional<loader::ListedEntry>, loader::ListFailure> next() override {
    for (;;) {
      auto entry = inner_->next();
      // A failed listing, its end and an entry without a name all go to the caller untouched; only
      // a named entry can be compared with the hidden paths.
      if (!entry || !*entry || !**entry) return entry;
      if (!hidden_.contains(join_path(directory_, ***entry))) return entry;
    }
  }

 private:
  std::unique_ptr<loader::DirectoryListing> inner_;
  std::string directory_;
  const std::set<std::string, std::less<>>& hidden_;
};

// The files as the next load sees them: entries dropped from their listings,
// and lines of files replaced (a dropped line becomes blank, so that the
// lines after it keep their numbers).
class MaskedFileSystem final : public loader::FileSystem {
 public:
  explicit MaskedFileSystem(const loader::FileSystem& inner) : inner_(inner) {}

  // Hiding acts on listings only: status and open still answer for the path. The path must be
  // spelled as join_path spells it, or the listing will not match it.
  void hide(std::string path) { hidden_.insert(std::move(path)); }
  void replace_line(const std::string& path, std::uint32_t line, std::string text) {
    // A second replacement of a line overwrites the first. The text must hold no line feed, since
    // that would shift the number of every line after it.
    replaced_[path][line] = std::move(text);
  }

  [[nodiscard]] tl::expected<loader::EntryStatus, loader::QueryFailure> status(
      std::string_view path) const override {
    return inner_.status(path);
  }
  [[nodiscard]] tl::expected<std::unique_ptr<loader::File>, loader::OpenFailure> open(
      std::string_view path) const override {
    const auto found = replaced_.find(path);
    if (found == replaced_.end()) return inner_.open(path);
    auto text = read_whole_file(inner_, path);
    if (!text) return inner_.open(path);  // fails again where it failed before
    std::string masked;
    std::uint32_t number = 1;
    std::size_t start = 0;
    while (start < text->size()) {
      std::size_t end = text->find('\n', start);
      if (end == std::string::npos) end = text->size();
      std::size_t content_end = end;
      if (end < text->size() && content_end > start && (*text)[content_end - 1] == '\r') {
        --content_end;
      }
      const auto line = found->second.find(number);
      if (line == found->second.end()) {
        masked.append(*text, start, content_end - start);
      } else {
        masked += line->second;
      }
      // The bound keeps a last line without a line feed from gaining one or being read past its
      // end.
      masked.append(*text, content_end, std::min(end + 1, text->size()) - content_end);
      start = end + 1;
      ++number;
    }
    return std::unique_ptr<loader::File>(std::make_unique<StringFile>(std::move(masked)));
  }
  [[nodiscard]] tl::expected<std::unique_ptr<loader::DirectoryListing>, loader::ListFailure> list(
      std::string_view path) const override {
    auto listing = inner_.list(path);
    if (!listing) return listing;
    return std::unique_ptr<loader::DirectoryListing>(
        std::make_unique<FilteredListing>(std::move(*listing), std::string(path), hidden_));
  }

 private:
  const loader::FileSystem& inner_;
  std::set<std::string, std::less<>> hidden_;
  std::map<std::string, std::map<std::uint32_t, std::string>, std::less<>> replaced_;
};

bool is_header(std::string_view line) { return !line.empty() && line.front() == '#'; }

// The line of the next header at or after `from`, or one past the last line.
std::uint32_t next_header(const std::vector<std::string_view>& lines, std::uint32_t from) {
  // The result serves as an exclusive end. In a file of 8 lines with headers on 2 and 6, a `from`
  // of 2 gives 2, 3 gives 6, and 7 gives 9.
  for (std::uint32_t n = std::max<std::uint32_t>(from, 1); n <= lines.size(); ++n) {
    if (is_header(lines[n - 1])) return n;
  }
  return static_cast<std::uint32_t>(lines.size()) + 1;
}

// The line of the last header before `line`, or 0.
std::uint32_t previous_header(const std::vector<std::string_view>& lines, std::uint32_t line) {
  // A `line` past the end starts the search at the last line, while a `line` that is itself a
  // header is passed over: with headers on 2 and 5, 5 gives 2 and 2 gives 0.
  for (std::uint32_t n = std::min<std::uint32_t>(line, static_cast<std::uint32_t>(lines.size()));
       n >= 1; --n) {
    if (n < line && is_header(lines[n - 1])) return n;
  }
  return 0;
}

// `name` without the characters that break the name rule.
std::string keep_valid_characters(std::string_view name) {
  std::string kept(name);
  // Each pass erases one occurrence of the character reported, so one that stands twice takes two
  // passes.
  while (const auto bad = loader::find_invalid_character(kept)) {
    const std::string bytes = loader::to_utf8(*bad);
    kept.erase(kept.find(bytes), bytes.size());
  }
  return kept;
}

// The column of the character or name that an error's message names.
std::uint32_t column_of_declaration(std::string_view line,
                                    const loader::AspectDeclarationError& error) {
  // Only an invalid character has a place of its own within the line. Other errors point at the
  // first character that is not white space, and a blank line gives 0.
  if (const auto* adding = std::get_if<loader::AddingDefaultAspect>(&error)) {
    if (const auto* bad = std::get_if<loader::InvalidCharacter>(&adding->error)) {
      return column_of(line, bad->character);
    }
  }
  const std::string_view trimmed = syntax::trim(line);
  return trimmed.empty() ? 0 : column_at(line, static_cast<std::size_t>(trimmed.data() - line.data()));
}

// The state of one recovering load. Both the masks and the aspect path change from round to round,
// so an object serves a single run.
class Recovery {
 public:
  Recovery(const loader::FileSystem& file_system, std::string_view story_path,
           std::optional<std::string_view> aspect_path)
      : masked_(file_system), story_path_(story_path) {
    if (aspect_path) aspect_path_ = std::string(*aspect_path);
  }

  RecoveredStory run() {
    RecoveredStory result;
    for (;;) {
      // The view of the aspect path is made anew each round, because the round before may have
      // given the aspect file up.
      auto loaded = loader::load_story(masked_, story_path_,
                                       aspect_path_ ? std::optional<std::string_view>(*aspect_path_)
                                                    : std::nullopt);
      if (loaded) {
        result.story = std::move(*loaded);
        return result;
      }
      // Tested only after another failure: a load that succeeds after exactly kMaxErrors errors is
      // not marked as stopped early. The failure that trips the limit is not recorded, and the
      // story stays empty.
      if (result.errors.size() == kMaxErrors) {
        result.stopped_early = true;
        return result;
      }
      LoadDiagnostic diagnostic;
      diagnostic.error = std::move(loaded.error());
      // The error is moved into the diagnostic first, so the overloads read it there while they
      // fill in the other fields. This must come before the repeat test, which compares the file
      // and line set here.
      const bool goes_on = std::visit([&](auto& error) { return place_and_drop(error, diagnostic); },
                                      diagnostic.error.error);
      // A place met twice means that dropping it did not help: stop there.
      const bool seen = std::any_of(result.errors.begin(), result.errors.end(),
                                    [&](const LoadDiagnostic& other) {
                                      return other.file == diagnostic.file &&
                                             other.line == diagnostic.line &&
                                             other.error == diagnostic.error;
                                    });
      if (!seen) result.errors.push_back(std::move(diagnostic));
      if (!goes_on || seen) return result;
    }
  }

 private:
  // Each returns whether loading can go on with the failed part dropped.
  bool place_and_drop(loader::AspectFileError& error, LoadDiagnostic& diagnostic) {
    diagnostic.file = error.path;
    const auto text = read_whole_file(masked_, error.path);
    const std::vector<std::string_view> lines = text ? split_lines(*text) : std::vector<std::string_view>{};
    if (const auto* declaration = std::get_if<loader::Declaration>(&error.kind)) {
      // The first line that does not declare: found by declaring them again.
      loader::StoryDraft scratch;
      // One draft collects the declarations of all the lines, so a line that fails only because of
      // an earlier one fails here too.
      for (std::uint32_t n = 1; n <= lines.size(); ++n) {
        if (!loader::declare_aspect(scratch, lines[n - 1])) {
          diagnostic.line = n;
          diagnostic.column = column_of_declaration(lines[n - 1], declaration->error);
          masked_.replace_line(error.path, n, "");
          // Returning here keeps aspect_path_, so the next load reads the aspect file again with
          // this line blank.
          return true;
        }
      }
    } else if (std::holds_alternative<loader::FailedToReadAspectFile>(error.kind)) {
      for (std::uint32_t n = 1; n <= lines.size(); ++n) {
        if (!loader::is_valid_utf8(lines[n - 1])) {
          diagnostic.line = n;
          break;
        }
      }
    }
    aspect_path_.reset();  // the aspect file cannot be read: the story goes on without it
    return true;
  }

  bool place_and_drop(loader::DefinitionError& error, LoadDiagnostic& diagnostic) {
    diagnostic.file = error.path;
    auto* parsing = std::get_if<loader::Parsing>(&error.kind);
    // These errors concern the file or folder as a whole, so there is no event to drop. An input
    // error can still give the line where reading stopped; the others leave it at 0.
    if (parsing == nullptr || std::holds_alternative<loader::InputError>(parsing->line_error.kind)) {
      if (parsing != nullptr) diagnostic.line = static_cast<std::uint32_t>(parsing->line_error.line);
      // Hiding cannot help here, since the story path is opened directly and not found through a
      // listing.
      if (error.path == story_path_) return false;  // nothing else to read
      masked_.hide(error.path);
      return true;
    }
    const auto text = read_whole_file(masked_, error.path);
    if (!text) {
      masked_.hide(error.path);
      return true;
    }
    const std::vector<std::string_view> lines = split_lines(*text);
    const auto line = static_cast<std::uint32_t>(parsing->line_error.line);
    diagnostic.line = line;
    const std::string_view line_text =
        line >= 1 && line <= lines.size() ? lines[line - 1] : std::string_view{};
    // The kind of the line error picks the overload of drop, so a new kind in that variant needs
    // an overload of its own.
    return std::visit(
        [&](const auto& kind) { return drop(kind, error.path, lines, line, line_text, diagnostic); },
        parsing->line_error.kind);
  }

  void blank(const std::string& path, std::uint32_t first, std::uint32_t end) {
    for (std::uint32_t n = std::max<std::uint32_t>(first, 1); n < end; ++n) {
      masked_.replace_line(path, n, "");
    }
  }

  // The event of an expression line: from its header's next line to the next header.
  bool drop(const loader::ExpressionFailed& kind, const std::string& path,
            const std::vector<std::string_view>& lines, std::uint32_t line,
            std::string_view line_text, LoadDiagnostic& diagnostic) {
    if (const auto* bad = std::get_if<loader::InvalidCharacter>(&kind.error.condition_error);
        bad != nullptr && kind.error.kind == syntax::ExpressionErrorKind::InvalidCondition) {
      diagnostic.column = column_of(line_text, bad->character);
    }
    blank(path, previous_header(lines, line) + 1, next_header(lines, line));
    return true;
  }
  // A refused event: from the line after its header to the next header.
  bool drop(const loader::ConflictingConditions& kind, const std::string& path,
            const std::vector<std::string_view>& lines, std::uint32_t line,
            std::string_view /*line_text*/, LoadDiagnostic& diagnostic) {
    const std::uint32_t first = std::max<std::uint32_t>(line, 1);
    const std::uint32_t end = next_header(lines, first);
    // explain_refusal takes the last line inclusively, hence `end - 1`. When it finds no
    // explanation the extra places stay 0, but the event is dropped all the same.
    if (const auto refusal = explain_refusal(lines, first, end - 1)) {
      if (kind.error == model::ChangeError::ConflictingChanges) {
        diagnostic.first_way_line = refusal->first_way_line;
        diagnostic.second_way_line = refusal->second_way_line;
        diagnostic.reason = refusal->nothing_differs_before ? ConflictReason::NothingDiffersBefore
                                                            : ConflictReason::NothingDiffersAfter;
      } else {
        diagnostic.second_mention_line = refusal->second_mention_line;
        diagnostic.second_mention_column = refusal->second_mention_column;
      }
    }
    blank(path, first, end);
    return true;
  }
  bool drop(const loader::TooManyAlternatives& /*kind*/, const std::string& path,
            const std::vector<std::string_view>& lines, std::uint32_t line,
            std::string_view /*line_text*/, LoadDiagnostic& /*diagnostic*/) {
    const std::uint32_t first = std::max<std::uint32_t>(line, 1);
    blank(path, first, next_header(lines, first));
    return true;
  }
  bool drop(const loader::AspectDeclaration& kind, const std::string& path,
            const std::vector<std::string_view>& /*lines*/, std::uint32_t line,
            std::string_view line_text, LoadDiagnostic& diagnostic) {
    diagnostic.column = column_of_declaration(line_text, kind.error);
    masked_.replace_line(path, line, "");
    return true;
  }
  // A bad header keeps its place in the nesting under a name that passes,
  // so that the headers below it are read as they were meant; its own
  // lines are dropped.
  bool drop(const loader::InvalidEventNameCharacter& kind, const std::string& path,
            const std::vector<std::string_view>& lines, std::uint32_t line,
            std::string_view line_text, LoadDiagnostic& diagnostic) {
    diagnostic.column = column_of(line_text, kind.character);
    // A line of number signs alone has no other character to find, so its length is its level.
    const std::size_t level = std::min(line_text.find_first_not_of('#'), line_text.size());
    replace_header(path, lines, line, level);
    return true;
  }
  bool drop(const loader::SubheaderWithoutMatchingHeader& /*kind*/, const std::string& path,
            const std::vector<std::string_view>& lines, std::uint32_t line,
            std::string_view /*line_text*/, LoadDiagnostic& /*diagnostic*/) {
    syntax::HeaderStack stack;
    // Replays the headers above the bad one to learn how many are open at that point; the stack's
    // size then gives the deepest level that can nest there.
    for (std::uint32_t n = 1; n < line; ++n) {
      auto header = syntax::parse_header_line(lines[n - 1], stack);
      if (auto* change = std::get_if<syntax::HeaderChange>(&header)) syntax::apply(std::move(*change));
    }
    // Deeper headers below it move up with it, so that none of them is
    // blamed for its depth in turn.
    const std::size_t level = std::min(lines[line - 1].find_first_not_of('#'), lines[line - 1].size());
    // With one header open and a bad header of level 4, the level becomes 2 and the shift is 2, so
    // a header of level 5 below it becomes level 3.
    const std::size_t shift = level - (stack.size() + 1);
    for (std::uint32_t n = line + 1; n <= lines.size(); ++n) {
      const std::string_view text = lines[n - 1];
      if (!is_header(text)) continue;
      const std::size_t signs = std::min(text.find_first_not_of('#'), text.size());
      // A header with fewer signs than the bad one lies outside its subtree and keeps its level.
      if (signs < level) break;
      masked_.replace_line(path, n, std::string(signs - shift, '#') + std::string(text.substr(signs)));
    }
    replace_header(path, lines, line, stack.size() + 1);
    return true;
  }
  bool drop(const loader::InputError& /*kind*/, const std::string& path,
            const std::vector<std::string_view>& /*lines*/, std::uint32_t /*line*/,
            std::string_view /*line_text*/, LoadDiagnostic& /*diagnostic*/) {
    masked_.hide(path);
    return true;
  }

  void replace_header(const std::string& path, const std::vector<std::string_view>& lines,
                      std::uint32_t line, std::size_t level) {
    const std::string_view text = lines[line - 1];
    const std::size_t signs = std::min(text.find_first_not_of('#'), text.size());
    std::string header(level, '#');
    header += ' ';
    header += keep_valid_characters(syntax::trim(text.substr(signs)));
    masked_.replace_line(path, line, std::move(header));
    // Stops at the next header, so headers nested below this one, and the lines they were given by
    // the shift, stay in place.
    blank(path, line + 1, next_header(lines, line + 1));
  }

  MaskedFileSystem masked_;
  std::string story_path_;
  // Empty when no aspect file was given, or once it has been given up.
  std::optional<std::string> aspect_path_;
};

}  // namespace

RecoveredStory load_story_recovering(const loader::FileSystem& file_system,
                                     std::string_view story_path,
                                     std::optional<std::string_view> aspect_path) {
  // The masks go with this temporary, so what one call drops has no effect on the next.
  return Recovery(file_system, story_path, aspect_path).run();
}

}  // namespace plotweave::lint
