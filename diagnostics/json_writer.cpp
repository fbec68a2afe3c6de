// The streaming JSON writer: separators by nesting level, escaping by bytes.
#include "diagnostics/json_writer.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "support/display_text.h"

namespace plotweave::diagnostics {
namespace {

// A writer driven out of order is a fault of its caller, never of input.
[[noreturn]] void misuse(const char* message) {
  // Written with stdio directly, since the writer's own output may hold an incomplete document.
  std::fprintf(stderr, "internal error: %s\n", message);
  std::abort();
}

}  // namespace

void JsonWriter::separate() {
  // A value after a key takes no comma, since key() has already placed the one before the member.
  // The flag is cleared so that the next member gets its own.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // At top level nothing is open, so no comma is written there. Inside `[1,2]`, the 1 finds true
  // and only clears it; the 2 finds false and writes the comma.
  if (!first_.empty()) {
    if (!first_.back()) out_.append(",");
    first_.back() = false;
  }
}

void JsonWriter::begin_object() {
  separate();
  out_.append("{");
  // Pushed after separate(), which must still see the enclosing level.
  first_.push_back(true);
}

void JsonWriter::end_object() {
  // The pending-key test refuses an object that would end as `{"a":}`.
  if (first_.empty() || after_key_) misuse("JSON object ended where none is open");
  first_.pop_back();
  out_.append("}");
}

void JsonWriter::begin_array() {
  separate();
  out_.append("[");
  first_.push_back(true);
}

void JsonWriter::end_array() {
  if (first_.empty() || after_key_) misuse("JSON array ended where none is open");
  first_.pop_back();
  out_.append("]");
}

void JsonWriter::key(std::string_view name) {
  if (after_key_) misuse("JSON key without a value");
  // The comma goes before the key; setting after_key_ below keeps the value from adding a second
  // one.
  separate();
  append_escaped(name, false);
  out_.append(":");
  after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
  separate();
  append_escaped(text, false);
}

void JsonWriter::display_string(std::string_view text) {
  separate();
  append_escaped(text, true);
}

void JsonWriter::number(std::uint64_t value) {
  separate();
  out_.append(fmt::format_int(value).str());
}

void JsonWriter::number(const support::BigCount& value) {
  separate();
  out_.append(value.to_string());
}

void JsonWriter::signed_number(std::int64_t value) {
  separate();
  out_.append(fmt::format_int(value).str());
}

void JsonWriter::real(double value) {
  separate();
  out_.append(std::isfinite(value) ? fmt::format("{}", value) : std::string("null"));
}

void JsonWriter::boolean(bool value) {
  separate();
  out_.append(value ? "true" : "false");
}

void JsonWriter::null() {
  separate();
  out_.append("null");
}

void JsonWriter::newline() { out_.append("\n"); }

void JsonWriter::append_for_script(std::string_view piece) {
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    switch (c) {
      case '"':
      case '\\':
        scratch_.push_back('\\');
        scratch_.push_back(c);
        break;
      case '<':
        scratch_.append("\\u003c");
        break;
      case '>':
        scratch_.append("\\u003e");
        break;
      case '&':
        scratch_.append("\\u0026");
        break;
      default:
        // The pieces are whole characters: U+2028 and U+2029 are E2 80 A8, E2 80 A9.
        if (c == '\xE2' && i + 2 < piece.size() && piece[i + 1] == '\x80' &&
            (piece[i + 2] == '\xA8' || piece[i + 2] == '\xA9')) {
          scratch_.append(piece[i + 2] == '\xA8' ? "\\u2028" : "\\u2029");
          // Skips two of the three bytes; the loop's own increment passes the third.
          i += 2;
        } else {
          scratch_.push_back(c);
        }
    }
  }
}

// Builds the whole quoted string in scratch_ and appends it once. The buffer is a member so that
// its capacity can serve the next string.
void JsonWriter::append_escaped(std::string_view text, bool display) {
  scratch_.clear();
  scratch_.push_back('"');
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    const std::string_view piece = support::next_display_piece(text, at);
    // `at` has moved past the source bytes, but a replaced piece does not point into `text`. The
    // address therefore tells the two cases apart, and `start` still finds the original bytes.
    const bool replaced = piece.data() < text.data() || piece.data() >= text.data() + text.size();
    if (replaced) {
      // A control character is kept unless the string is for display (JSON
      // escapes those below U+0020 and takes DEL and the C1 controls as they
      // are); ill-formed bytes are always replaced.
      const auto lead = static_cast<unsigned char>(text[start]);
      if (display) {
        scratch_.append(support::kReplacement);
      } else if (at - start == 1 && lead < 0x20) {
        switch (lead) {
          case '\n':
            scratch_.append("\\n");
            break;
          case '\t':
            scratch_.append("\\t");
            break;
          case '\r':
            scratch_.append("\\r");
            break;
          case '\b':
            scratch_.append("\\b");
            break;
          case '\f':
            scratch_.append("\\f");
            break;
          default:
            scratch_.append(fmt::format("\\u{:04x}", static_cast<unsigned>(lead)));
        }
      } else if ((at - start == 1 && lead == 0x7F) || (at - start == 2 && lead == 0xC2)) {
        // Two bytes led by C2 are a complete C1 control such as C2 85. An ill-formed C2 is one
        // byte long and falls to the replacement below.
        scratch_.append(text.substr(start, at - start));
      } else {
        scratch_.append(support::kReplacement);
      }
      continue;
    }
    // Reached only by unreplaced pieces, so control characters are treated alike in both
    // embeddings.
    if (embedding_ == JsonEmbedding::HtmlScript) {
      append_for_script(piece);
      continue;
    }
    for (const char c : piece) {
      if (c == '"' || c == '\\') scratch_.push_back('\\');
      scratch_.push_back(c);
    }
  }
  scratch_.push_back('"');
  out_.append(scratch_);
}

}  // namespace plotweave::diagnostics
