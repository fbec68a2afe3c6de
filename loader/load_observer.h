// What the load sees as it reads a story, handed to an optional observer
// beside its error sink: the files the walk reads and passes over, with
// their bytes; each header with its place, level and depth; each event with
// its lines, its name and what became of it; every name with its role and
// its place in its line; comments. Tools that show or check the text (the
// lint, the language server) build on this one reading instead of reading
// the files again with a walk and a parser of their own.
//
// The calls come on the loading thread, in reading order: the aspect file,
// then the files of the walk one after another, each file's calls between
// its file() and its end_file(), its lines in order. A load with an observer
// reads on one thread. Views passed to a call are valid during the call
// only, but the bytes of a file are shared, and stay valid as long as the
// observer keeps them: lines and names are views into them, so that an
// observer can keep places as offsets and read the text later.
//
// What each call means is the loader's own reading, exactly: a name is
// reported as the parser cut it (trimmed), a header with the depth at which
// the loader nests it, an event with the lines that made it. Names come from
// every expression line the load reads, and also from the lines that the
// recovering load passes over after an error in their event (their names
// then resolved by lookup only, and the event reported as dropped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "loader/file_system.h"
#include "model/story_model.h"

namespace plotweave::loader {

class FileText;

// How the load reads a file's lines.
enum class FileRole : std::uint8_t {
  AspectFile,  // one declaration a line
  SingleFile,  // the story is this one file: declarations before its first header
  TreeFile,    // a definition file of a story tree: expressions from its first line
};

// A file as the load read it. `text` holds its bytes as read: all of them,
// or those before the read that failed (the load reports that failure).
struct ObservedFile {
  std::string_view path;  // as load errors print it
  FileRole role;
  std::shared_ptr<const FileText> text;
};

// Why the walk passed over an entry of a directory, or the story path itself.
enum class PassedOver : std::uint8_t {
  NotDefinitionFile,  // a regular file whose name does not end in ".pvd"
  NameNotUtf8,        // an entry whose name before its extension is not UTF-8
};

struct PassedOverEntry {
  std::string_view path;  // the directory's path joined with the entry's name
  std::string_view name;  // the entry's own name
  PassedOver why;
  // The entry's kind, where the walk asked (not for a name that is not
  // UTF-8 when it cannot be queried).
  std::optional<EntryKind> kind;
  bool is_story_path = false;  // the story path itself, not an entry below it
};

// What the line classifier made of a line.
enum class LineKind : std::uint8_t {
  Blank,        // white space only: ends a paragraph
  Header,       // its first byte a number sign
  Declaration,  // an aspect declaration (the aspect file, or before a single file's first header)
  Expression,   // conditions
};

struct ObservedLine {
  std::uint64_t number = 0;  // from 1
  std::size_t offset = 0;    // of its first byte in its file's bytes
  std::string_view text;     // without its line end
  LineKind kind = LineKind::Blank;
  // Passed over by the recovering load after an error in its event (its
  // names are still reported).
  bool passed_over = false;
};

// What a name in a line is.
enum class NameRole : std::uint8_t {
  Aspect,           // the aspect of a condition
  Value,            // a value a condition requires and keeps ("door: open")
  FromValue,        // a change's value before its ">"
  ToValue,          // a change's value after its ">"
  DeclaredAspect,   // the name of an aspect declaration ("door: shut")
  DeclaredDefault,  // the default of an aspect declaration
  EventSegment,     // a header's name: one segment of the names of its events
};

inline constexpr std::uint64_t kNoId = ~std::uint64_t{0};

struct ObservedName {
  NameRole role;
  std::uint64_t line = 0;  // from 1
  std::size_t begin = 0;   // bytes of the line: where the trimmed name stands
  std::size_t end = 0;
  std::string_view text;    // the name itself, a view of the line
  std::string_view aspect;  // for a value, the name of its aspect
  // The story's ids of the name, when it names an aspect or value of the
  // story (kNoId otherwise: a header's name, a name the load refused, or one
  // of a line passed over that the story does not hold).
  std::uint64_t aspect_id = kNoId;
  std::uint64_t value_id = kNoId;
  // This mention made the name (the aspect, or the value of its aspect) in
  // the story: its first, where the story places it.
  bool created = false;
};

struct ObservedHeader {
  std::uint64_t line = 0;
  std::size_t level = 0;  // its number signs
  // Its place among the open headers once it is read, 1 for the outermost:
  // as the loader nests it (a level deeper than one below the open headers
  // is refused and nests one below them).
  std::size_t depth = 0;
  ObservedName name;     // EventSegment
  bool refused = false;  // a nesting or character error: the event it opens is dropped
};

// An event as the load finished it: one with at least one expression line.
struct ObservedEvent {
  std::uint64_t line = 0;         // as Story::event_location gives it
  std::uint64_t header_line = 0;  // 0 for one before its file's first header
  std::uint64_t last_line = 0;    // of its last expression line
  std::size_t paragraphs = 0;
  // Its name's segments, outermost first: the walk's, then its headers'.
  std::span<const std::string_view> name;
  // Its id in the story, or nothing when the recovering load dropped it.
  std::optional<model::EventId> id;
};

class LoadObserver {
 public:
  // A file the load reads, before its lines.
  virtual void file(const ObservedFile& file) { static_cast<void>(file); }
  // The end of the file's lines (also after an error that drops the rest).
  virtual void end_file(std::string_view path) { static_cast<void>(path); }
  virtual void passed_over(const PassedOverEntry& entry) { static_cast<void>(entry); }
  // Each line the load reads, before what it holds.
  virtual void line(const ObservedLine& line) { static_cast<void>(line); }
  virtual void header(const ObservedHeader& header) { static_cast<void>(header); }
  virtual void event(const ObservedEvent& event) { static_cast<void>(event); }
  virtual void name(const ObservedName& name) { static_cast<void>(name); }
  // A comment: from the number sign at byte `begin` of expression line
  // `line` to the line's end.
  virtual void comment(std::uint64_t line, std::size_t begin, std::size_t end) {
    static_cast<void>(line);
    static_cast<void>(begin);
    static_cast<void>(end);
  }

 protected:
  LoadObserver() = default;
  LoadObserver(const LoadObserver&) = default;
  LoadObserver& operator=(const LoadObserver&) = default;
  ~LoadObserver() = default;
};

}  // namespace plotweave::loader
