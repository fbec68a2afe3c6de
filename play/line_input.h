// Where the commands of interactive play come from: a terminal, through
// libedit's line editing and history, or plain lines of any stream, so that
// play can be scripted.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace plotweave::play {

class LineInput {
 public:
  LineInput() = default;
  LineInput(const LineInput&) = delete;
  LineInput& operator=(const LineInput&) = delete;
  virtual ~LineInput() = default;
  // The next line without its line feed, or nothing at the end of input.
  // `prompt` is shown where a person types.
  [[nodiscard]] virtual std::optional<std::string> read(std::string_view prompt) = 0;
};

// Lines of `in`, without a prompt.
[[nodiscard]] std::unique_ptr<LineInput> plain_input(std::FILE* in);

// A terminal's lines through libedit, with the prompt on `out` and the lines
// typed kept as history. The terminal's signals are handled by libedit only
// while a line is read, so that an interrupt leaves the terminal as it was.
[[nodiscard]] std::unique_ptr<LineInput> terminal_input(std::FILE* in, std::FILE* out,
                                                        std::FILE* err);

}  // namespace plotweave::play
