// File URIs, encoded and decoded by bytes.
#include "diagnostics/uri.h"

namespace plotweave::diagnostics {
namespace {

// Turns paths into percent-encoded URIs and `file:` URIs back into paths, one byte at a time and
// without looking at the character encoding. The three encoding functions share one helper and
// differ only in the scheme before the path and the slash after it. Decoding checks the scheme and
// authority, cuts off any query or fragment, then undoes the escapes, giving nothing as soon as
// one step fails.
constexpr std::string_view kFileScheme = "file://";

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

void append_percent_encoded(std::string& out, std::string_view path) {
  constexpr char kHex[] = "0123456789ABCDEF";
  // A lower bound only: each escaped byte takes three characters, so the string may still grow.
  out.reserve(out.size() + path.size());
  for (const char byte : path) {
    // Where `char` is signed, a byte such as 0xE9 is negative and would index outside `kHex`; as
    // unsigned it splits into 14 and 9, giving `%E9`.
    const auto c = static_cast<unsigned char>(byte);
    if (is_unreserved(c) || c == '/') {
      out.push_back(byte);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4U]);
      out.push_back(kHex[c & 0xFU]);
    }
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Not a hex digit; the decoder tests for a negative value.
  return -1;
}

}  // namespace

std::string relative_uri(std::string_view path) {
  std::string out;
  append_percent_encoded(out, path);
  return out;
}

std::string uri_from_path(std::string_view path) {
  std::string out(kFileScheme);
  append_percent_encoded(out, path);
  return out;
}

std::string directory_file_uri(std::string_view absolute_path) {
  std::string out = uri_from_path(absolute_path);
  if (out.back() != '/') out.push_back('/');
  return out;
}

std::optional<std::string> path_from_uri(std::string_view uri) {
  if (uri.size() < kFileScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kFileScheme.size(); ++i) {
    const char c = uri[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    if (lower != kFileScheme[i]) return std::nullopt;
  }
  uri.remove_prefix(kFileScheme.size());
  const std::size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view authority = uri.substr(0, slash);
  if (!authority.empty() && authority != "localhost") return std::nullopt;
  uri.remove_prefix(slash);
  // A query or fragment names no part of the path.
  uri = uri.substr(0, uri.find_first_of("?#"));
  // Decoding comes after the cut at `?` or `#`, so an escaped `%23` or `%3F` stays part of the
  // path.
  std::string path;
  path.reserve(uri.size());
  for (std::size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] != '%') {
      path += uri[i];
      continue;
    }
    // Two more characters must follow the percent sign: in `/a%4` it is at index 2 of 4, and 2 + 2
    // reaches the size, so the escape is broken.
    if (i + 2 >= uri.size()) return std::nullopt;
    const int high = hex_value(uri[i + 1]);
    const int low = hex_value(uri[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const auto byte = static_cast<char>(high * 16 + low);
    if (byte == '\0') return std::nullopt;
    path += byte;
    // Skips the two digits; the loop's own step passes the percent sign.
    i += 2;
  }
  // Paths of the story never end in a slash but the root's may be given so.
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace plotweave::diagnostics
