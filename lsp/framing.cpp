// The base protocol's framing, read incrementally.
#include "lsp/framing.h"

#include <algorithm>
#include <charconv>

namespace plotweave::lsp {

namespace {

// Cuts a byte stream into message bodies or refusals, and frames outgoing bodies. feed() appends
// to one buffer and next() runs a state machine over it: headers, then a body, with skipping or
// seeking after a refusal. start_ marks the first unread byte and scan_ counts header bytes from
// there, so the two must be moved together. When bytes run short next() returns nothing and later
// resumes from the saved state.
constexpr std::string_view kLengthHeader = "content-length:";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_spaces(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Where "Content-Length:" begins in `text`, in any case; npos when it does not.
std::size_t find_length_header(std::string_view text) {
  for (std::size_t at = 0; at + kLengthHeader.size() <= text.size(); ++at) {
    // With no c left, find_first_of gives npos; adding 15 to that would wrap round to 14 and pass
    // the check below, so it is cut to the text's size first.
    at = std::min(text.find_first_of("cC", at), text.size());
    if (at + kLengthHeader.size() > text.size()) break;
    if (equals_ignoring_case(text.substr(at, kLengthHeader.size()), kLengthHeader)) return at;
  }
  return std::string_view::npos;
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
  if (state_ == State::Skipping) {
    const std::size_t dropped = std::min(skipping_, bytes.size());
    skipping_ -= dropped;
    bytes.remove_prefix(dropped);
    if (skipping_ == 0) state_ = State::Headers;
  }
  buffer_.append(bytes);
}

// Erasing moves the rest of the buffer, so it waits until the read part is about half the buffer
// or 1 MiB. pending() stays the same, but views into buffer_ are not valid afterwards.
void FrameReader::compact() {
  if (start_ == 0) return;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ >= buffer_.size() / 2 || start_ >= (std::size_t{1} << 20)) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
}

// Moves start_ to the next length header and returns to reading headers, or keeps waiting. A
// header within the refused lines still counts when other text precedes it on its line: in
// "}Content-Length: 8", left by a body declared one byte short, it belongs to the next message.
void FrameReader::seek() {
  const std::string_view unread = std::string_view(buffer_).substr(start_);
  std::size_t found = find_length_header(unread);
  // A header at the start of a line of the refused headers was read with
  // them, and refused with them.
  while (found != std::string_view::npos && found > 0 && found < passed_over_ &&
         unread[found - 1] == '\n') {
    const std::size_t from = found + 1;
    const std::size_t next = find_length_header(unread.substr(from));
    found = next == std::string_view::npos ? next : from + next;
  }
  if (found != std::string_view::npos) {
    start_ += found;
    passed_over_ = 0;
    state_ = State::Headers;
  } else {
    // Keep what could be the beginning of the header, cut by the pipe.
    const std::size_t dropped = unread.size() - std::min(unread.size(), kLengthHeader.size() - 1);
    // At most 14 bytes stay, one fewer than the header's 15, so a header cut anywhere is still
    // found.
    start_ += dropped;
    passed_over_ -= std::min(passed_over_, dropped);
  }
  compact();
}

Frame FrameReader::refuse(FrameError error, std::optional<std::size_t> length) {
  const std::size_t body_start = scan_;
  scan_ = 0;
  any_header_ = false;
  bad_header_ = false;
  bad_length_ = false;
  length_.reset();
  if (length) {
    start_ += body_start;
    // With a length of 40 and 10 body bytes buffered, 10 are dropped here and feed() drops the
    // other 30.
    const std::size_t dropped = std::min(*length, pending());
    start_ += dropped;
    skipping_ = *length - dropped;
    state_ = skipping_ > 0 ? State::Skipping : State::Headers;
  } else {
    // The next message may begin anywhere after the refused one's first
    // byte, even on the line of a header taken for this one's.
    start_ += 1;
    passed_over_ = body_start > 0 ? body_start - 1 : 0;
    state_ = State::Seeking;
  }
  compact();
  return Frame(error);
}

std::optional<Frame> FrameReader::read_headers() {
  for (;;) {
    const std::string_view block = std::string_view(buffer_).substr(start_);
    const std::size_t eol = block.find('\n', scan_);
    if (eol == std::string_view::npos) {
      if (block.size() > kMaxHeaders) return refuse(FrameError::OversizedHeaders, std::nullopt);
      compact();
      return std::nullopt;
    }
    // The newline must lie within the first 8192 bytes. Without this test, headers arriving in one
    // piece could pass a limit that the same bytes break when they arrive in small pieces.
    if (eol >= kMaxHeaders) return refuse(FrameError::OversizedHeaders, std::nullopt);
    const std::string_view line = trim_spaces(block.substr(scan_, eol - scan_));
    scan_ = eol + 1;
    if (line.empty()) {
      if (any_header_) break;
      // Blank lines left between messages by some clients are passed over.
      start_ += scan_;
      scan_ = 0;
      continue;
    }
    any_header_ = true;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      // Reading goes on to the blank line, since a good length on another line lets refuse() skip
      // the body exactly.
      bad_header_ = true;
      continue;
    }
    if (!equals_ignoring_case(trim_spaces(line.substr(0, colon)), "Content-Length")) continue;
    const std::string_view value = trim_spaces(line.substr(colon + 1));
    std::size_t parsed = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    // from_chars takes no sign for an unsigned type and stops at the first non-digit, so "-1" and
    // "2x" fail here, as does a number too large for size_t. A repeated equal length is accepted.
    if (error != std::errc() || end != value.data() + value.size() || value.empty() ||
        (length_ && *length_ != parsed)) {
      // A length that cannot be read, or two that differ: the body's end is
      // not known.
      bad_header_ = true;
      // Stays set until these headers are refused, so that after 2 and 3 a third length is not
      // believed.
      bad_length_ = true;
      length_.reset();
    } else if (!bad_length_) {
      length_ = parsed;
    }
  }
  // Tested first, because an unreadable length also leaves length_ empty and would be reported as
  // missing.
  if (bad_header_) return refuse(FrameError::BadHeader, length_);
  if (!length_) return refuse(FrameError::MissingLength, std::nullopt);
  if (*length_ > max_body_) return refuse(FrameError::OversizedBody, length_);
  body_length_ = *length_;
  start_ += scan_;
  scan_ = 0;
  any_header_ = false;
  length_.reset();
  state_ = State::Body;
  return std::nullopt;
}

std::optional<Frame> FrameReader::next() {
  for (;;) {
    switch (state_) {
      case State::Skipping:
        return std::nullopt;  // feed() drops the bytes as they come
      case State::Seeking:
        seek();
        if (state_ == State::Seeking) return std::nullopt;
        continue;
      case State::Headers:
        if (auto refused = read_headers()) return refused;
        if (state_ != State::Body) return std::nullopt;
        continue;
      case State::Body: {
        if (pending() < body_length_) return std::nullopt;
        std::string body = buffer_.substr(start_, body_length_);
        start_ += body_length_;
        state_ = State::Headers;
        compact();
        return Frame(std::move(body));
      }
    }
  }
}

std::string frame(std::string_view body) {
  std::string out = "Content-Length: ";
  out += std::to_string(body.size());
  out += "\r\n\r\n";
  out += body;
  return out;
}

}  // namespace plotweave::lsp
