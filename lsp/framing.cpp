// The base protocol's framing, read incrementally.
#include "lsp/framing.h"

#include <charconv>

namespace plotweave::lsp {

namespace {

// Only the letters A to Z are folded, by adding 32, so "content-LENGTH" matches "Content-Length"
// whatever the locale; other bytes must be equal.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string_view to_string(FrameError error) {
  switch (error) {
    case FrameError::BadHeader:
      return "bad header line";
    case FrameError::MissingLength:
      return "no Content-Length header";
    case FrameError::OversizedBody:
      return "message body too large";
    case FrameError::OversizedHeaders:
      return "header too large";
  }
  return "bad frame";
}

void FrameReader::feed(std::string_view bytes) {
  // The rest of a body that next() refused as too large is dropped before it reaches the buffer.
  // With 100 bytes to skip, a feed of 30 leaves 70 and appends nothing.
  if (skipping_ > 0) {
    const std::size_t dropped = std::min(skipping_, bytes.size());
    skipping_ -= dropped;
    bytes.remove_prefix(dropped);
  }
  buffer_.append(bytes);
}

void FrameReader::compact() {
  if (start_ == 0) return;
  // Erasing moves the unread bytes down, so it waits until half the buffer or 1 MiB has been
  // consumed; until then start_ alone marks what was read.
  if (start_ >= buffer_.size() / 2 || start_ >= (std::size_t{1} << 20)) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
}

// Takes one message or one error off the front of the buffer. Nullopt means more bytes are needed:
// start_ has not moved, so the next call scans the same headers again.
std::optional<Frame> FrameReader::next() {
  if (skipping_ > 0) return std::nullopt;
  const std::string_view unread = std::string_view(buffer_).substr(start_);
  // Clients end header lines with CR LF; a bare LF is taken too.
  std::size_t end = std::string_view::npos;
  std::size_t body_start = 0;
  for (std::size_t i = unread.find('\n'); i != std::string_view::npos;
       i = unread.find('\n', i + 1)) {
    // An empty line: "\n\n" or "\n\r\n" right after a line end.
    if (i + 1 < unread.size() && unread[i + 1] == '\n') {
      end = i + 1;
      body_start = i + 2;
      break;
    }
    // For "A: 1\r\n\r\n" i is 5, so the headers end at 6, with their last line end included, and
    // the body starts at 8.
    if (i + 2 < unread.size() && unread[i + 1] == '\r' && unread[i + 2] == '\n') {
      end = i + 1;
      body_start = i + 3;
      break;
    }
    if (i + 1 == unread.size() || (i + 2 == unread.size() && unread[i + 1] == '\r')) break;
  }
  if (end == std::string_view::npos) {
    if (unread.size() > kMaxHeaders) {
      // No end of headers in sight: drop what came, keep the last line's
      // beginning in case a header starts there.
      const std::size_t last_line = unread.rfind('\n');
      start_ += last_line == std::string_view::npos ? unread.size() : last_line + 1;
      compact();
      return Frame(FrameError::OversizedHeaders);
    }
    return std::nullopt;
  }
  // Leading empty lines (left by a client between messages) are passed over.
  std::string_view headers = unread.substr(0, end);
  std::optional<std::size_t> length;
  bool bad = false;
  while (!headers.empty()) {
    const std::size_t eol = headers.find('\n');
    std::string_view line = headers.substr(0, eol);
    headers.remove_prefix(eol == std::string_view::npos ? headers.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      bad = true;
      continue;
    }
    const std::string_view name = trim_spaces(line.substr(0, colon));
    const std::string_view value = trim_spaces(line.substr(colon + 1));
    // Other headers are ignored, and of several valid lengths the last one counts.
    if (equals_ignoring_case(name, "Content-Length")) {
      std::size_t parsed = 0;
      const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
      // The whole value must be digits that fit: "12x" stops before the end, and "-1" or an
      // overflowing number sets ec.
      if (ec != std::errc() || ptr != value.data() + value.size() || value.empty()) {
        bad = true;
      } else {
        length = parsed;
      }
    }
  }
  if (bad || !length) {
    // The headers are dropped; whatever follows is read as a new message.
    start_ += body_start;
    compact();
    return Frame(bad ? FrameError::BadHeader : FrameError::MissingLength);
  }
  if (*length > max_body_) {
    start_ += body_start;
    // With 10 bytes of a 100-byte body buffered, those 10 are passed over here and feed() drops
    // the other 90. Until then next() returns nullopt.
    const std::size_t have = buffer_.size() - start_;
    const std::size_t dropped = std::min(have, *length);
    start_ += dropped;
    skipping_ = *length - dropped;
    compact();
    return Frame(FrameError::OversizedBody);
  }
  // body_start is never past the end of unread, so the subtraction cannot wrap.
  if (unread.size() - body_start < *length) return std::nullopt;
  // The body is copied out first because compact() may erase the bytes that unread views.
  std::string body(unread.substr(body_start, *length));
  start_ += body_start + *length;
  compact();
  return Frame(std::move(body));
}

std::string frame(std::string_view body) {
  std::string out = "Content-Length: ";
  // The length counts bytes, not characters: a body of "\xC3\xA9" is announced as 2.
  out += std::to_string(body.size());
  out += "\r\n\r\n";
  out += body;
  return out;
}

}  // namespace plotweave::lsp
