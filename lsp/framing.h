// The base protocol's framing: messages as "Content-Length: N" headers, an
// empty line, then N bytes of JSON. The reader takes bytes as they arrive, in
// pieces of any size, and hands out whole bodies or what was wrong with a
// frame. After a bad frame it finds its way back: a body whose length is
// known is skipped; otherwise the bytes up to the next "Content-Length:"
// are, since a message's body may end anywhere and need not end a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace plotweave::lsp {

enum class FrameError : std::uint8_t {
  BadHeader,         // a header line without a colon, or a Content-Length that is no number
  MissingLength,     // the headers end without a Content-Length
  OversizedBody,     // a Content-Length beyond the limit: the body is skipped unread
  OversizedHeaders,  // header lines beyond the limit without their end
};

[[nodiscard]] std::string_view to_string(FrameError error);

// One step of reading: a message's body, or a frame that was refused.
using Frame = std::variant<std::string, FrameError>;

class FrameReader {
 public:
  static constexpr std::size_t kDefaultMaxBody = std::size_t{64} << 20;
  static constexpr std::size_t kMaxHeaders = 8192;

  explicit FrameReader(std::size_t max_body = kDefaultMaxBody) : max_body_(max_body) {}

  // Appends bytes as they arrived.
  void feed(std::string_view bytes);
  // The next whole frame, or nothing until more bytes arrive.
  [[nodiscard]] std::optional<Frame> next();
  // Bytes received and not yet handed out or skipped.
  [[nodiscard]] std::size_t pending() const { return buffer_.size() - start_; }

 private:
  enum class State : std::uint8_t {
    Headers,   // reading header lines (blank lines before the first are passed over)
    Body,      // waiting for body_length_ bytes
    Skipping,  // dropping skipping_ bytes of a refused body
    Seeking,   // dropping bytes up to the next "Content-Length:"
  };
  [[nodiscard]] std::optional<Frame> read_headers();
  // Ends the headers read so far: the frame is refused with `error` and the
  // reader seeks the next message, or skips `length` bytes when it is known.
  Frame refuse(FrameError error, std::optional<std::size_t> length);
  void seek();
  void compact();

  std::size_t max_body_;
  std::string buffer_;
  std::size_t start_ = 0;  // where the unread bytes begin
  State state_ = State::Headers;
  // The header lines of the message being read, from start_ on, which stays
  // at their beginning until they are decided.
  std::size_t scan_ = 0;  // the lines before this were read
  bool any_header_ = false;
  bool bad_header_ = false;
  bool bad_length_ = false;
  std::optional<std::size_t> length_;
  std::size_t body_length_ = 0;
  std::size_t skipping_ = 0;  // bytes of a refused body still to drop
  // Seeking: the unread bytes before this were refused as headers.
  std::size_t passed_over_ = 0;
};

// The frame of one message body.
[[nodiscard]] std::string frame(std::string_view body);

}  // namespace plotweave::lsp
