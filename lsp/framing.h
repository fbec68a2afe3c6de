// The base protocol's framing: messages as "Content-Length: N" headers, an
// empty line, then N bytes of JSON. The reader takes bytes as they arrive, in
// pieces of any size, and hands out whole bodies or what was wrong with a
// frame; after a bad frame it finds its way back to the next header.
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
  OversizedHeaders,  // header lines beyond the limit: the reader waits for a new message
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
  void compact();

  std::size_t max_body_;
  std::string buffer_;
  std::size_t start_ = 0;    // where the unread bytes begin
  std::size_t skipping_ = 0; // bytes of a refused body still to drop
};

// The frame of one message body.
[[nodiscard]] std::string frame(std::string_view body);

}  // namespace plotweave::lsp
