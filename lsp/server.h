// The language server: messages of the protocol in, messages out. Each
// method has its handler in one table; the handlers turn parameters into
// values, ask the features, and turn their answers into messages. The
// server keeps the documents over the disk, one Workspace per workspace
// folder, reads a file again a short while after its last edit (or when it
// is saved) and publishes its errors at once, then has the story analysed on
// a thread of its own when the author pauses; requests for positions are
// answered from the reading, never waiting for the analysis. It notices
// files that changed on disk. No exception leaves it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader/file_system.h"
#include "lsp/analysis.h"
#include "lsp/framing.h"
#include "lsp/story_reading.h"
#include "lsp/workspace.h"

namespace plotweave::lsp {

class Server {
 public:
  using Clock = std::chrono::steady_clock;
  // Writes one message body; the caller frames it.
  using Send = std::function<void(std::string_view body)>;
  // Called from the analyst's thread when an analysis is ready: the caller
  // then has the server's thread call collect().
  using Wake = std::function<void()>;

  Server(const loader::FileSystem& disk, Send send, Stamp stamp = {}, Wake wake = {});
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  // One message body as it arrived, and a frame the reader refused.
  void receive(std::string_view body, Clock::time_point now = Clock::now());
  void refuse(FrameError error);
  // Reads what is due at `now`, starts the analyses that are due, and looks
  // at the disk when it is time to. Returns when it next has something to do.
  [[nodiscard]] Clock::time_point run_due(Clock::time_point now);
  // Takes the analyses that are ready: their diagnostics are published and
  // the requests that waited for them answered.
  void collect();
  // Does everything pending at once, the analyses included, and waits for them.
  void flush();

  [[nodiscard]] bool exited() const;
  // 0 after "shutdown" then "exit", 1 otherwise (after "exit" alone, or when
  // the input ends).
  [[nodiscard]] int exit_status() const;
  [[nodiscard]] const Settings& settings() const;
  [[nodiscard]] const std::vector<std::unique_ptr<Workspace>>& workspaces() const;

  // How often the disk is looked at for changes the client did not report.
  static constexpr std::chrono::milliseconds kDiskPoll{1000};

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Serves on `in` (a file descriptor, read as bytes arrive) and `out` until
// the client says "exit" or closes the input. Returns the exit status.
[[nodiscard]] int serve(int in, std::FILE* out, const loader::FileSystem& disk, const Stamp& stamp);

// The stamp of the machine's file system (stat: modification time, size, inode).
[[nodiscard]] std::optional<std::string> disk_stamp(std::string_view path);

}  // namespace plotweave::lsp
