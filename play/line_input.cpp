// Plain lines, and a terminal's lines through libedit.
#include "play/line_input.h"

#include <histedit.h>

namespace plotweave::play {
namespace {

// Reads commands line by line behind one interface, from a stream with fgetc or from a terminal
// through libedit. terminal_input tries the editor first and falls back to plain reading of the
// same stream when the editor or its history cannot be created. Both readers drop the line feed
// and report the end of input as an empty optional, so a blank line stays distinct from the end.
class PlainInput final : public LineInput {
 public:
  explicit PlainInput(std::FILE* in) : in_(in) {}

  std::optional<std::string> read(std::string_view /*prompt*/) override {
    std::string line;
    int c = 0;
    while ((c = std::fgetc(in_)) != EOF && c != '\n') line += static_cast<char>(c);
    // A last line without a line feed is still returned; the end counts only when nothing was read
    // before it.
    if (c == EOF && line.empty()) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

 private:
  std::FILE* in_;
};

class TerminalInput final : public LineInput {
 public:
  TerminalInput(std::FILE* in, std::FILE* out, std::FILE* err)
      : editor_(el_init("plotweave", in, out, err)), history_(history_init()) {
    if (editor_ == nullptr || history_ == nullptr) return;
    HistEvent event;
    history(history_, &event, H_SETSIZE, 500);
    // The prompt callback receives just the EditLine, so prompt_of finds its object through this
    // pointer. Copying is deleted, as a copy would share the handles and leave the pointer on the
    // first object.
    el_set(editor_, EL_CLIENTDATA, static_cast<void*>(this));
    el_set(editor_, EL_PROMPT, &TerminalInput::prompt_of);
    el_set(editor_, EL_EDITOR, "emacs");
    el_set(editor_, EL_SIGNAL, 1);
    el_set(editor_, EL_HIST, history, history_);
    // The reader's own settings (~/.editrc), as every libedit program reads them.
    el_source(editor_, nullptr);
  }
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;
  ~TerminalInput() override {
    if (editor_ != nullptr) el_end(editor_);
    if (history_ != nullptr) history_end(history_);
  }

  [[nodiscard]] bool ready() const { return editor_ != nullptr && history_ != nullptr; }

  std::optional<std::string> read(std::string_view prompt) override {
    // Kept in a member because libedit calls prompt_of during el_gets and reads the characters
    // through the returned pointer.
    prompt_ = std::string(prompt);
    int count = 0;
    const char* text = el_gets(editor_, &count);
    if (text == nullptr || count <= 0) return std::nullopt;
    std::string line(text, static_cast<std::size_t>(count));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) {
      HistEvent event;
      history(history_, &event, H_ENTER, line.c_str());
    }
    return line;
  }

 private:
  static char* prompt_of(EditLine* editor) {
    void* self = nullptr;
    el_get(editor, EL_CLIENTDATA, &self);
    return static_cast<TerminalInput*>(self)->prompt_.data();
  }

  EditLine* editor_;
  History* history_;
  std::string prompt_;
};

}  // namespace

std::unique_ptr<LineInput> plain_input(std::FILE* in) { return std::make_unique<PlainInput>(in); }

std::unique_ptr<LineInput> terminal_input(std::FILE* in, std::FILE* out, std::FILE* err) {
  auto terminal = std::make_unique<TerminalInput>(in, out, err);
  if (!terminal->ready()) return plain_input(in);
  return terminal;
}

}  // namespace plotweave::play
