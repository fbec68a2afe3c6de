// Where things stand in the text of a story's files: the headers, the events
// they open, and every mention of an aspect or a value, found with the text
// syntax's own header reader and expression parser. Built from the text of
// each file alone, so that it serves a story that does not load.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plotweave::lsp {

// How a file's lines are read.
enum class FileRole : std::uint8_t {
  AspectFile,  // one declaration a line
  SingleFile,  // a story of one file: declarations before the first header
  TreeFile,    // a definition file inside the story's tree
};

struct Mention {
  enum class Kind : std::uint8_t { Aspect, Value };
  Kind kind = Kind::Aspect;
  std::string aspect;  // the aspect's name (of a value's aspect, for a value)
  std::string value;   // the value's name, for a value
  std::uint32_t line = 0;   // from 1
  std::uint32_t begin = 0;  // bytes of the line: where the name stands
  std::uint32_t end = 0;
  bool declaration = false;  // an aspect declaration's name or default
  bool changed = false;      // a value that a change sets (after ">")
  bool required = false;     // a value required (before ">", or alone)
};

struct Header {
  std::uint32_t line = 0;  // from 1
  std::uint32_t level = 0;
  std::uint32_t name_begin = 0;  // bytes of the line
  std::uint32_t name_end = 0;
  std::string name;
  // The index of the event it opens in FileIndex::events, or -1.
  std::int32_t event = -1;
};

// One event as the file defines it, in the order the loader finishes them.
struct IndexedEvent {
  std::vector<std::string> name;  // all segments, the walk's first
  std::uint32_t line = 0;         // of its header (or its first line before any header)
  std::uint32_t last_line = 0;    // of its last expression line
  std::uint32_t paragraphs = 0;
  std::int32_t header = -1;       // its header in FileIndex::headers, or -1
};

struct FileIndex {
  std::vector<Header> headers;
  std::vector<IndexedEvent> events;
  std::vector<Mention> mentions;
  bool has_byte_order_mark = false;
};

// Indexes one file's text. `segments` are the names the walk gives its events
// (the directories' and the file's stems); empty for a single-file story.
[[nodiscard]] FileIndex index_file(std::string_view text, FileRole role,
                                   const std::vector<std::string>& segments);

}  // namespace plotweave::lsp
