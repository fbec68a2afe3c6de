// Where things stand in the text of one file of a story: the headers, the
// events they open, and every name of an aspect or a value, each as bytes of
// the file's text. Built from the text of the file alone, so that it serves
// a story that does not load; names are read from the text, not copied.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace plotweave::lsp {

// How a file's lines are read.
enum class FileRole : std::uint8_t {
  AspectFile,  // one declaration a line
  SingleFile,  // a story of one file: declarations before the first header
  TreeFile,    // a definition file inside the story's tree
};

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

// Indexes one file's text.
[[nodiscard]] FileIndex index_file(std::string_view text, FileRole role);

}  // namespace plotweave::lsp
