// The lint's part of the one reading of a story: an observer of the
// recovering load that keeps what the lint's warnings need (the headers, the
// names of the events, the first mention of every aspect and value and the
// events that mention it), and the warnings drawn from it and the story that
// loaded. Nothing is read twice, and no file's text is kept: what a warning
// says of a line is taken while the line is read.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lint/lint.h"
#include "loader/load_observer.h"
#include "loader/story.h"
#include "support/utf8.h"

namespace plotweave::lint {

class Reading final : public loader::LoadObserver {
 public:
  // `aspect_path`: the aspect file given to the load, if any.
  explicit Reading(std::optional<std::string_view> aspect_path);

  void file(const loader::ObservedFile& file) override;
  void end_file(std::string_view path) override;
  void passed_over(const loader::PassedOverEntry& entry) override;
  void line(const loader::ObservedLine& line) override;
  void header(const loader::ObservedHeader& header) override;
  void event(const loader::ObservedEvent& event) override;
  void name(const loader::ObservedName& name) override;

  // The definition files read (the aspect file not among them).
  [[nodiscard]] std::uint64_t definition_files() const { return definition_files_; }
  // Whether the story path is itself a file that the walk passes over.
  [[nodiscard]] bool story_is_other_file() const { return story_is_other_file_; }

  // Every warning but the empty story's, drawn from the reading and from the
  // story it loaded (the same story every time), in no particular order;
  // worked out when first asked, after the load.
  [[nodiscard]] const std::vector<Diagnostic>& warnings(const loader::Story& story);

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFU;
  // Where a name was first written: the file by number, its line and bytes.
  struct Mention {
    std::uint32_t file = kNone;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    loader::NameRole role = loader::NameRole::Aspect;
  };
  // A name of a dropped event: counted among the events that mention it
  // (the story's model counts the kept ones).
  struct Named {
    std::uint32_t aspect;
    std::uint32_t value;  // kNone: the aspect itself
    friend auto operator<=>(const Named&, const Named&) = default;
  };
  // A name of a line passed over that the story did not hold when it was
  // read: looked up in the finished story.
  struct Unresolved {
    std::string aspect;
    std::optional<std::string> value;
    std::uint32_t event;
  };
  struct OpenHeader {
    std::uint32_t line = 0;
    std::size_t level = 0;
    bool has_lines = false;
  };
  // An event reported: a hash of 128 bits of its name's segments, its place,
  // and its id or, dropped, the number of its name among dropped_names_.
  struct EventRecord {
    std::uint64_t hash;
    std::uint64_t hash_high;
    std::uint32_t file;
    std::uint32_t line;
    std::uint64_t id;  // kNoId: dropped
    std::uint32_t dropped_name;
  };
  // A value's first mention, by its aspect and id.
  struct ValueMention {
    std::uint32_t aspect;
    std::uint32_t value;
    Mention mention;
  };
  void warn(CodeId code, std::uint32_t file, std::uint32_t line, std::uint32_t column,
            std::string message, std::string hint);
  // The column of byte `byte` of the line being read.
  [[nodiscard]] std::uint32_t column_at(std::size_t byte);
  void opens_nothing(const OpenHeader& header);

  // What the finished story says, with what the reading kept: the events
  // that mention each aspect and value, and where each was first written.
  void count_uses(const loader::Story& story);
  void place_values(const loader::Story& story);
  // Warnings about names and events.
  void names_of_values(const loader::Story& story);
  void names_of_aspects(const loader::Story& story);
  void duplicate_events(const loader::Story& story);
  [[nodiscard]] const Mention* first_mention(model::AspectId aspect,
                                             std::optional<model::ValueId> value) const;
  [[nodiscard]] std::uint64_t uses(model::AspectId aspect,
                                   std::optional<model::ValueId> value) const;
  // A warning at the first mention of a name.
  void warn_at(CodeId code, const Mention* at, loader::SourceLocation fallback, std::string message,
               std::string hint);
  [[nodiscard]] bool from_aspect_file(model::AspectId aspect) const;
  void check_script(std::string_view name, std::uint32_t file, std::uint32_t line,
                    std::uint32_t column, std::string_view what);

  std::optional<std::string> aspect_path_;
  std::uint32_t aspect_file_ = kNone;  // its number, once read
  std::vector<std::string> paths_;     // of the files read, by number
  std::uint32_t file_ = kNone;         // the file being read
  std::string_view line_text_;         // the line being read
  // Its columns, counted from its start as names ask for them in order.
  std::optional<support::ColumnCounter> columns_;
  std::size_t last_column_byte_ = 0;
  std::uint64_t definition_files_ = 0;
  bool story_is_other_file_ = false;
  std::optional<OpenHeader> header_;  // the last header of the file being read
  std::vector<EventRecord> events_;
  std::vector<std::string> dropped_names_;  // as messages show them
  // Where each aspect was first written (by id; the names come in the order
  // the story makes them) and each value (in that order, placed by id when
  // the story is finished).
  std::vector<Mention> aspect_first_;
  std::vector<ValueMention> value_mentions_;
  // What follows, on its line, the first mention of a value that looks like
  // a change mistyped (`unlit -` before `> lit`), by (aspect << 32 | value).
  absl::flat_hash_map<std::uint64_t, std::string> mistyped_rest_;
  // The names of the event being read, and those of dropped events.
  std::vector<Named> event_names_;
  std::vector<Named> dropped_uses_;
  std::vector<Unresolved> unresolved_;
  std::uint32_t event_ = 1;  // the number of the event being read, from 1
  // Once the story is finished, by the flat number of each aspect's value
  // (value_starts_[aspect] + value): the first mentions and the events that
  // mention it; by aspect, the events that mention it.
  std::vector<std::uint64_t> value_starts_;
  std::vector<Mention> value_first_;
  std::vector<std::uint32_t> value_uses_;
  std::vector<std::uint32_t> aspect_uses_;
  // The warnings found while reading, then those found when asked.
  std::vector<Diagnostic> pending_;
  std::optional<std::vector<Diagnostic>> warnings_;
};

// Whether two names are within one edit (a character added, dropped, changed,
// or two neighbours swapped) of each other, compared by code point.
[[nodiscard]] bool within_one_edit(std::u32string_view a, std::u32string_view b);

}  // namespace plotweave::lint
