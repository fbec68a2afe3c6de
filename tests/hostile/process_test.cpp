// The real binary as a process, where only a process shows it: standard
// output a non-blocking pipe whose reader comes late, a pipe whose reader is
// gone (with SIGPIPE as the shell leaves it and ignored), and limits on memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace plotweave {
namespace {

// A fresh directory under the system's temporary directory, removed afterwards.
class Process : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "plotweave-process-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string path(const std::string& name) const { return root_ + "/" + name; }

  // A story whose report (about 200 KB) is several times a pipe's capacity.
  std::string many_events() const {
    std::ofstream story(path("story.pvd"));
    for (int i = 1; i <= 5000; ++i) story << "# event number " << i << "\ndoor: open\n";
    return path("story.pvd");
  }

  static std::string read_all(int fd) {
    std::string text;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return text;
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }

  std::string file_text(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Starts the checker with `args`, standard output on `out`, standard error
  // into the file "stderr"; `setup` runs in the child just before exec (only
  // async-signal-safe calls).
  pid_t start(
      const std::vector<std::string>& args, int out,
      const std::function<void()>& setup = [] {}) const {
    return start_program(PLOTWEAVE_CHECK, args, out, setup);
  }

  // The same with another program, args[0] not included.
  pid_t start_program(const char* program, const std::vector<std::string>& args, int out,
                      const std::function<void()>& setup) const {
    const std::string err_path = path("stderr");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) _exit(127);
      setup();
      ::execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }

  static int wait_for(pid_t pid) {
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return status;
  }

  std::string root_;
};

TEST_F(Process, ASlowReaderOfANonBlockingPipeGetsTheWholeReport) {
  const std::string story = many_events();
  const int file = ::open(path("expected").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  ASSERT_EQ(WEXITSTATUS(wait_for(start({story}, file))), 0);
  ::close(file);

  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  const pid_t pid = start({story}, fds[1]);
  ::close(fds[1]);
  // The pipe fills at once; the writer must wait for the reader, not give up.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::string report = read_all(fds[0]);
  ::close(fds[0]);
  const int status = wait_for(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(file_text("stderr"), "");
  EXPECT_GT(report.size(), 150000U);
  EXPECT_EQ(report, file_text("expected"));
}

// A pipe whose reader has already gone.
int closed_pipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  ::close(fds[0]);
  return fds[1];
}

TEST_F(Process, AClosedPipeEndsTheRunBySigpipe) {
  const std::string story = many_events();
  int fds[2];
  const int out = closed_pipe(fds);
  ASSERT_GE(out, 0);
  const pid_t pid = start({story}, out, [] { ::signal(SIGPIPE, SIG_DFL); });
  ::close(out);
  const int status = wait_for(pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGPIPE);  // a shell shows it as status 141
  EXPECT_EQ(file_text("stderr"), "");
}

TEST_F(Process, AClosedPipeWithSigpipeIgnoredIsAFailedWrite) {
  const std::string story = many_events();
  int fds[2];
  const int out = closed_pipe(fds);
  ASSERT_GE(out, 0);
  const pid_t pid = start({story}, out, [] { ::signal(SIGPIPE, SIG_IGN); });
  ::close(out);
  const int status = wait_for(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(file_text("stderr"), "Failed to write the report to standard output\n");
}

#if defined(PLOTWEAVE_SANITIZED)
#define PLOTWEAVE_UNLESS_SANITIZED(name) DISABLED_##name  // the sanitizers reserve terabytes
#else
#define PLOTWEAVE_UNLESS_SANITIZED(name) name
#endif

// Address space for the run: room for the program, far too little for the
// story.
constexpr rlim_t kAddressSpace = rlim_t{128} << 20;

void limit_memory() {
  const rlimit limit{kAddressSpace, kAddressSpace};
  ::setrlimit(RLIMIT_AS, &limit);
}

TEST_F(Process, PLOTWEAVE_UNLESS_SANITIZED(ALargeStoryInTooLittleMemoryEndsWithOneLine)) {
  {
    // 400,000 events of an aspect each: about 150 MB to load.
    std::ofstream story(path("big.pvd"));
    for (int i = 0; i < 400000; ++i) story << "# event " << i << "\nalpha" << i << ": x > y\n";
  }
  // The checker, and the subcommands of the plotweave command that load.
  const std::vector<std::pair<const char*, std::vector<std::string>>> runs = {
      {PLOTWEAVE_CHECK, {path("big.pvd")}},
      {PLOTWEAVE_COMMAND, {"explore", path("big.pvd")}},
      {PLOTWEAVE_COMMAND, {"map", path("big.pvd")}},
  };
  for (const auto& [program, args] : runs) {
    SCOPED_TRACE(program + (" " + args[0]));
    const int out = ::open(path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(out, 0);
    const int status = wait_for(start_program(program, args, out, limit_memory));
    ::close(out);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(file_text("stderr"), "Out of memory while reading \"" + path("big.pvd") + "\"\n");
    EXPECT_EQ(file_text("stdout"), "");
  }
}

TEST_F(Process, PLOTWEAVE_UNLESS_SANITIZED(AnEndlessAspectFileEndsWithOneLine)) {
  // A pipe of zero bytes without a line feed: its one line grows until
  // memory runs out. (/dev/zero itself, a device, is refused at opening.)
  std::ofstream(path("story.pvd")) << "# a\ndoor: open\n";
  ::signal(SIGPIPE, SIG_IGN);
  int zeros[2];
  ASSERT_EQ(::pipe2(zeros, O_CLOEXEC), 0);
  const int out = ::open(path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(out, 0);
  const int input = zeros[0];
  const pid_t pid = start({path("story.pvd"), "/dev/stdin"}, out, [input] {
    ::dup2(input, STDIN_FILENO);
    limit_memory();
  });
  ::close(zeros[0]);
  ::close(out);
  std::thread writer([fd = zeros[1]] {
    const std::string block(65536, '\0');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  });
  const int status = wait_for(pid);
  writer.join();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(file_text("stderr"), "Out of memory while reading \"/dev/stdin\"\n");
  EXPECT_EQ(file_text("stdout"), "");
}

// A search that outlasts the second after which the progress line shows:
// states of 600 switches, far more than it can store in that time.
TEST_F(Process, AnInterruptedSearchLeavesNoProgressLineBehind) {
  {
    std::ofstream story(path("switches.pvd"));
    for (int i = 0; i < 600; ++i) story << "a" << i << ": off\n";
    for (int i = 0; i < 600; ++i) story << "\n# flip " << i << "\na" << i << ": off > on\n";
  }
  for (const int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    int terminal = -1;
    int side = -1;
    ASSERT_EQ(::openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
    const std::string story = path("switches.pvd");
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Standard error on the terminal; the shell's dispositions.
      const int null = ::open("/dev/null", O_WRONLY);
      if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::dup2(side, STDERR_FILENO) < 0) {
        _exit(127);
      }
      ::signal(SIGINT, SIG_DFL);
      ::signal(SIGTERM, SIG_DFL);
      ::execl(PLOTWEAVE_COMMAND, PLOTWEAVE_COMMAND, "explore", "--engine", "explicit",
              "--time-limit", "0", "--max-states", "100000000", story.c_str(), nullptr);
      _exit(127);
    }
    // The terminal's other side stays open here too, so that what the child
    // wrote is still there to read once it has ended.
    // What the terminal shows, until the progress line has been drawn.
    std::string shown;
    const auto read_some = [&](int timeout_ms) {
      pollfd ready{terminal, POLLIN, 0};
      if (::poll(&ready, 1, timeout_ms) <= 0) return false;
      char buffer[4096];
      const ssize_t n = ::read(terminal, buffer, sizeof buffer);
      if (n <= 0) return false;
      shown.append(buffer, static_cast<std::size_t>(n));
      return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (shown.find("exploring: ") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      read_some(1000);
    }
    ASSERT_NE(shown.find("exploring: "), std::string::npos) << shown;
    ::kill(pid, signal_number);
    const int status = wait_for(pid);
    while (read_some(200)) {
    }
    ::close(side);
    ::close(terminal);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal_number);
    const std::string erase = "\r\x1b[K";
    ASSERT_GE(shown.size(), erase.size());
    EXPECT_EQ(shown.substr(shown.size() - erase.size()), erase) << shown;
  }
}

}  // namespace
}  // namespace plotweave
