// A JSON writer that streams: each value goes out as it is written, so a
// document about a million events never exists in memory as a tree. Commas,
// nesting and string escaping are its business; the caller only says what
// comes next.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/big_count.h"
#include "support/output_buffer.h"

namespace plotweave::diagnostics {

// Where the document goes: a file of its own, or inside an HTML page's
// <script> element (the map's data), where `<`, `>` and `&` are escaped as
// well, so that no string can close the element or open a comment, and
// U+2028 and U+2029, which older JavaScript reads as line ends.
enum class JsonEmbedding : std::uint8_t { Plain, HtmlScript };

class JsonWriter {
 public:
  // Writes to `out`, which stays the caller's; finishing it is the caller's too.
  explicit JsonWriter(support::OutputBuffer& out, JsonEmbedding embedding = JsonEmbedding::Plain)
      : out_(out), embedding_(embedding) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next member; only inside an object, before its value.
  void key(std::string_view name);

  // A string, escaped so that any bytes make valid JSON: `"` and `\` and the
  // control characters U+0000-U+001F as escapes (lossless), ill-formed UTF-8
  // as U+FFFD.
  void string(std::string_view text);
  // A string in the display form (control characters and ill-formed bytes as
  // U+FFFD): for names and paths, which every output shows that way.
  void display_string(std::string_view text);
  void number(std::uint64_t value);
  // A count of any size, all its digits (JSON numbers have no limit).
  void number(const support::BigCount& value);
  void signed_number(std::int64_t value);
  // A real number in the shortest form that reads back as the same double;
  // null for infinities and NaN, which JSON cannot write.
  void real(double value);
  void boolean(bool value);
  void null();
  // A line feed between top-level values or at the end of the document.
  void newline();

  // Shorthands for a member: key, then value.
  void member(std::string_view name, std::string_view text) {
    key(name);
    string(text);
  }
  void member(std::string_view name, std::uint64_t value) {
    key(name);
    number(value);
  }
  void member(std::string_view name, const support::BigCount& value) {
    key(name);
    number(value);
  }
  void member(std::string_view name, bool value) {
    key(name);
    boolean(value);
  }

  // Whether every object and array begun has been ended.
  [[nodiscard]] bool closed() const { return first_.empty(); }

 private:
  // Before a value: the comma that separates it from the one before, unless
  // it follows a key.
  void separate();
  void append_escaped(std::string_view text, bool display);
  void append_for_script(std::string_view piece);

  support::OutputBuffer& out_;
  JsonEmbedding embedding_;
  // Per open object or array: whether nothing has been written in it yet.
  std::vector<bool> first_;
  bool after_key_ = false;
  std::string scratch_;
};

}  // namespace plotweave::diagnostics
