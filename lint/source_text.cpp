// Story files as text for the lint.
#include "lint/source_text.h"

#include <array>
#include <cstring>

#include "support/utf8.h"

namespace plotweave::lint {

// Reads files whole through the file-system interface, cuts text into lines and turns byte offsets
// into columns counted in characters. The lines are views into the text passed in, so that text
// must outlive them and stay unchanged. Both column functions step through a line in the same way,
// so their results can be compared.
bool read_whole_file(const loader::FileSystem& file_system, std::string_view path,
                     std::string& text) {
  text.clear();
  auto file = file_system.open(path);
  if (!file) return false;
  std::array<char, 65536> buffer{};
  for (;;) {
    const auto read = (*file)->read(buffer);
    // What was read before the failure stays in `text`, so callers must check the result first.
    if (!read) return false;
    if (*read == 0) return true;
    text.append(buffer.data(), *read);
  }
}

std::optional<std::string> read_whole_file(const loader::FileSystem& file_system,
                                           std::string_view path) {
  std::string text;
  if (!read_whole_file(file_system, path, text)) return std::nullopt;
  return text;
}

void split_lines(std::string_view text, std::vector<std::string_view>& lines) {
  lines.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    const char* found =
        static_cast<const char*>(std::memchr(text.data() + start, '\n', text.size() - start));
    const bool last = found == nullptr;
    const std::size_t end = last ? text.size() : static_cast<std::size_t>(found - text.data());
    std::string_view line = text.substr(start, end - start);
    // Only a carriage return before a line feed is removed: "a\r\nb\r" gives "a" and "b\r".
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  split_lines(text, lines);
  return lines;
}

namespace {

// The length of the UTF-8 sequence that starts with `lead`, or 1 for a byte
// that starts none.
std::size_t sequence_length(unsigned char lead) {
  // Continuation bytes and the leads 0xC0 and 0xC1, which could only start overlong forms, count
  // as single bytes, as does ASCII.
  if (lead < 0xC2) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF5) return 4;
  return 1;
}

}  // namespace

// In "é: x" the colon has offset 2 and column 2. An offset past the end gives one more than the
// number of characters.
std::uint32_t column_at(std::string_view line, std::size_t offset) {
  std::uint32_t column = 1;
  std::size_t pos = 0;
  while (pos < offset && pos < line.size()) {
    const std::size_t length = sequence_length(static_cast<unsigned char>(line[pos]));
    const std::string_view sequence = line.substr(pos, length);
    // A sequence cut short by the end of the line advances one byte, like any invalid one.
    pos += support::is_valid_utf8(sequence) && sequence.size() == length ? length : 1;
    ++column;
  }
  return column;
}

std::uint32_t column_of(std::string_view line, char32_t character) {
  std::uint32_t column = 1;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t length = sequence_length(static_cast<unsigned char>(line[pos]));
    const std::string_view sequence = line.substr(pos, length);
    if (sequence.size() == length && support::is_valid_utf8(sequence)) {
      std::size_t at = 0;
      if (support::next_character(sequence, at) == character) return column;
      pos += length;
    } else {
      ++pos;
    }
    ++column;
  }
  return 0;
}

std::string join_path(std::string_view directory, std::string_view name) {
  std::string path(directory);
  // "story" and "story/" both give "story/a.pvd" for "a.pvd"; an empty directory gives the bare
  // name.
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace plotweave::lint
