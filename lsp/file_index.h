// Where things stand in the text of one file of a story: the headers, the
// events they open, and every name of an aspect or a value, each as bytes of
// the file's text, built from what the load observed as it read the file
// (lines it refused included), so that it serves a story that does not
// load; names are read from the text, not copied.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader/file_text.h"
#include "loader/load_observer.h"

namespace plotweave::lsp {

using loader::FileRole;

// Bytes [begin, end) of a file's text.
struct Span {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  [[nodiscard]] std::string_view of(std::string_view text) const {
    return text.substr(begin, end - begin);
  }
  friend bool operator==(const Span&, const Span&) = default;
};

// A name of an aspect, or of a value with the mention of its aspect.
struct Mention {
  enum class Kind : std::uint8_t { Aspect, Value };
  Span name;
  std::uint32_t aspect = 0;  // the mention of its aspect: its own index for an aspect
  Kind kind = Kind::Aspect;
  bool declaration = false;  // an aspect declaration's name or default
  bool changed = false;      // a value that a change sets (after ">")
};

struct Header {
  std::uint32_t line = 0;  // the loader's, from 1
  std::uint32_t level = 0;
  Span line_span;            // the whole line, without its line end
  Span name;                 // its name, trimmed (empty at the end of the number signs)
  std::int32_t parent = -1;  // the header it stands below in FileIndex::headers, or -1
  // The index of the event it opens in FileIndex::events, or -1.
  std::int32_t event = -1;
};

// One event as the file defines it, in the order the loader finishes them.
struct IndexedEvent {
  std::uint32_t line = 0;       // of its header (or its first line before any header)
  std::uint32_t last_line = 0;  // of its last expression line
  std::uint32_t paragraphs = 0;
  std::int32_t header = -1;  // its header in FileIndex::headers, or -1
  // Its id in what the file was read into (the file's own image, or the
  // walk's draft); nothing when the load dropped it.
  std::optional<std::uint64_t> id;
};

struct FileIndex {
  std::vector<Header> headers;
  std::vector<IndexedEvent> events;
  std::vector<Mention> mentions;  // in the order of the text

  // The name of the aspect of `mention` (its own for an aspect).
  [[nodiscard]] Span aspect_of(const Mention& mention) const {
    return mentions[mention.aspect].name;
  }
};

// The index of each file the load reads, from what it observes.
class IndexBuilder final : public loader::LoadObserver {
 public:
  struct File {
    std::string path;
    FileRole role = FileRole::TreeFile;
    std::shared_ptr<const loader::FileText> text;
    FileIndex index;
  };
  [[nodiscard]] std::vector<File>& files() { return files_; }

  void file(const loader::ObservedFile& file) override;
  void end_file(std::string_view path) override;
  void line(const loader::ObservedLine& line) override;
  void header(const loader::ObservedHeader& header) override;
  void event(const loader::ObservedEvent& event) override;
  void name(const loader::ObservedName& name) override;

 private:
  std::vector<File> files_;
  loader::ObservedLine line_;
  std::vector<std::int32_t> open_;  // the open headers, outermost first
  std::int32_t aspect_ = -1;        // the last aspect's mention
};

}  // namespace plotweave::lsp
