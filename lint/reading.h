// The lint's part of the one reading of a story: an observer of the
// recovering load that keeps what the lint's warnings need (the files' text,
// the headers, the names of the events, the first mention of every aspect
// and value and the events that mention it), and the warnings drawn from it
// and the story that loaded. Nothing is read twice: the files are the load's.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lint/lint.h"
#include "lint/story_text.h"
#include "loader/load_observer.h"
#include "loader/story.h"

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

  // The files as the load read them.
  [[nodiscard]] const StoryText& text() const { return text_; }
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
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    loader::NameRole role = loader::NameRole::Aspect;
  };
  // How many events mention a name, and the last that did.
  struct Uses {
    std::uint32_t events = 0;
    std::uint32_t last = 0;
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
  using NameHash = std::pair<std::uint64_t, std::uint64_t>;
  struct FirstEvent {
    std::uint32_t file;
    std::uint32_t line;
    std::uint32_t group;  // into duplicates_, or kNone
  };
  struct Duplicates {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> places;  // file, line
    std::string shown;                                            // the name as messages show it
  };
  // A warning, its column still to be found from `byte` of its line.
  struct Pending {
    Diagnostic diagnostic;
    std::optional<std::uint64_t> byte;
  };

  void warn(CodeId code, std::uint32_t file, std::uint32_t line, std::optional<std::uint64_t> byte,
            std::string message, std::string hint);
  void opens_nothing(const OpenHeader& header);
  void note_mention(Mention& first, const loader::ObservedName& name) const;
  static void count(Uses& uses, std::uint32_t event);

  // Warnings about names, from the story and what the reading kept of them.
  void names_of_values(const loader::Story& story);
  void names_of_aspects(const loader::Story& story);
  // Counts the mentions that the story came to hold only after they were read.
  void resolve_unresolved(const loader::Story& story);
  void duplicate_events();
  [[nodiscard]] const Mention* first_mention(model::AspectId aspect,
                                             std::optional<model::ValueId> value) const;
  // A warning at the first mention of a name.
  void warn_at(CodeId code, const Mention* at, loader::SourceLocation fallback, std::string message,
               std::string hint);
  [[nodiscard]] bool from_aspect_file(model::AspectId aspect) const;
  void check_script(std::string_view name, std::uint32_t file, std::uint32_t line,
                    std::optional<std::uint64_t> byte, std::string_view what);
  // The columns of the warnings from their bytes, a line at a time.
  void resolve_columns();

  std::optional<std::string> aspect_path_;
  std::uint32_t aspect_file_ = kNone;  // its number, once read
  StoryText text_;
  std::vector<std::string> paths_;  // of the files read, by number
  std::uint32_t file_ = kNone;      // the file being read
  std::string_view line_text_;      // the line being read
  std::uint64_t definition_files_ = 0;
  bool story_is_other_file_ = false;
  std::optional<OpenHeader> header_;  // the last header of the file being read
  // The names of events reported: the first of each name, and those after.
  absl::flat_hash_map<NameHash, FirstEvent> first_event_;
  std::vector<Duplicates> duplicates_;
  // By the story's ids: where each aspect and value was first written, and
  // the events that mention them (an event's number counts from 1; the
  // names of an event come before its report).
  std::vector<Mention> aspect_first_;
  std::vector<std::vector<Mention>> value_first_;
  std::vector<Uses> aspect_uses_;
  std::vector<std::vector<Uses>> value_uses_;
  std::vector<Unresolved> unresolved_;
  std::uint32_t event_ = 1;
  // The warnings found while reading, then those found when asked.
  std::vector<Pending> pending_;
  std::optional<std::vector<Diagnostic>> warnings_;
};

// Whether two names are within one edit (a character added, dropped, changed,
// or two neighbours swapped) of each other, compared by code point.
[[nodiscard]] bool within_one_edit(std::u32string_view a, std::u32string_view b);

}  // namespace plotweave::lint
