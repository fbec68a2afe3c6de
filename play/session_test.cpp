// Interactive play: a saved path replays as it was played, a file that
// cannot be written says so, and the command itself on a pseudo-terminal
// edits its lines through libedit, colours what it shows (unless NO_COLOR
// is set) and ends cleanly at the end of input.
#include "play/session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "play/replay.h"
#include "play/test_stories.h"

namespace plotweave::play {
namespace {

constexpr std::string_view kStory =
    "boat: moored\ntide: low\n\n# tide rises\ntide: low > high\n"
    "# row out\nboat: moored > out\ntide: high\n"
    "# turn\ntide: high > low\n\ntide: low > high\n";

std::string session(const Game& game, std::string_view commands) {
  std::string input(commands);
  std::FILE* in = fmemopen(input.data(), input.size(), "r");
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  const findings::Names names(game.story());
  SessionOptions options;
  options.story_path = "story.pvd";
  const std::unique_ptr<LineInput> lines = plain_input(in);
  EXPECT_EQ(run_session(game, names, options, *lines, out), 0);
  std::fclose(out);
  std::fclose(in);
  std::string text(data, size);
  std::free(data);
  return text;
}

TEST(Session, ASavedPathReplaysAsItWasPlayed) {
  const loader::Story story = testing::load(kStory);
  const Game game(story);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("plotweave-play-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "played.play").string();
  const std::string text = session(game, "1\n1\n1\ns " + file + "\ns " + dir.string() + "\n");
  EXPECT_NE(text.find("saved 3 steps to " + file + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("could not write " + dir.string() + "\n"), std::string::npos) << text;
  std::ifstream saved(file);
  const std::string written{std::istreambuf_iterator<char>(saved), {}};
  EXPECT_EQ(written, "tide rises\nrow out\nturn (tide: high)\n");
  const findings::Names names(story);
  const ReplayOutcome outcome =
      replay(game, names, ReplayInput{file, parse_playthrough(written).value(), {}, {}});
  EXPECT_TRUE(outcome.passed) << outcome.text;
  std::filesystem::remove_all(dir);
}

// The command on a pseudo-terminal: output until `until` appears (or thirty
// seconds pass: a bound for a loaded machine, not a timing).
class Terminal {
 public:
  explicit Terminal(bool colour) {
    pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      if (colour) {
        ::unsetenv("NO_COLOR");
      } else {
        ::setenv("NO_COLOR", "1", 1);
      }
      ::setenv("TERM", "xterm", 1);
      const std::string examples = std::string(PLOTWEAVE_SOURCE_DIR) + "/examples/";
      const std::string story = examples + "harbour";
      const std::string aspects = examples + "harbour.aspects";
      ::execl(PLOTWEAVE_BINARY, PLOTWEAVE_BINARY, "play", story.c_str(), aspects.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal() {
    if (fd_ >= 0) ::close(fd_);
  }

  [[nodiscard]] bool started() const { return pid_ > 0; }

  // Output until `until` appears at or after `from` in all that was seen.
  std::string read_until(std::string_view until, std::size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (seen_.find(until, from) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      seen_.append(buffer, static_cast<std::size_t>(n));
    }
    return seen_;
  }
  void type(std::string_view text) const {
    EXPECT_EQ(::write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The exit status once the command ends, or -1 when it did not end
  // within `seconds`.
  int status(int seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) return status;
      pollfd p{fd_, POLLIN, 0};
      char buffer[4096];
      if (::poll(&p, 1, 20) <= 0 || ::read(fd_, buffer, sizeof buffer) <= 0) ::usleep(20000);
    }
    return -1;
  }
  // Ends the command if it still runs; its status.
  int kill() {
    int status = 0;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    return status;
  }

 private:
  int fd_ = -1;
  pid_t pid_ = -1;
  std::string seen_;
};

TEST(Session, OnATerminalLinesAreEditedAndColouredUnlessNoColorIsSet) {
  for (const bool colour : {true, false}) {
    SCOPED_TRACE(colour ? "colour" : "NO_COLOR");
    Terminal terminal(colour);
    ASSERT_TRUE(terminal.started());
    EXPECT_NE(terminal.read_until("> ").find("at the start"), std::string::npos);
    // A line edited before it is sent: "9", rubbed out, then "3".
    terminal.type(
        "9\x7f"
        "3\r");
    const std::string seen = terminal.read_until("step 1: quay");
    EXPECT_NE(seen.find("quay \xE2\x96\xB6 boats \xE2\x96\xB6 tide \xE2\x96\xB6 rises"),
              std::string::npos)
        << seen;
    EXPECT_EQ(seen.find("there is no event 9"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("\x1b[32mtide: high"),
              colour ? seen.find("\x1b[32mtide: high") : std::string::npos);
    if (colour) {
      EXPECT_NE(seen.find("\x1b[1mstep 1:"), std::string::npos) << seen;
    } else {
      EXPECT_EQ(seen.find("\x1b[1m"), std::string::npos) << seen;
    }
    // The end of input (control-D on an empty line) ends play with status 0.
    // A character typed while the terminal is between its modes is taken as
    // the line's text, so each try first empties the line (control-U, the
    // line kill of both libedit and the terminal's own editing).
    terminal.read_until("> ", seen.find("step 1: quay"));
    int status = -1;
    for (int tries = 0; tries < 30 && status == -1; ++tries) {
      terminal.type("\x15\x04");
      status = terminal.status(1);
    }
    if (status == -1) status = terminal.kill();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace
}  // namespace plotweave::play
