// The language server: messages of the protocol in, messages out. It keeps
// the open buffers over the disk, one Workspace per workspace folder, checks
// a story a short while after its last edit (or when it is saved), notices
// files that changed on disk, and answers the requests. Errors become the
// protocol's error responses: no exception leaves it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader/file_system.h"
#include "lsp/framing.h"
#include "lsp/overlay_file_system.h"
#include "lsp/workspace.h"

namespace plotweave::lsp {

class Server {
 public:
  using Clock = std::chrono::steady_clock;
  // Writes one message body; the caller frames it.
  using Send = std::function<void(std::string_view body)>;
  // A short text that changes whenever the file or directory at the path
  // changes (its modification time, size, inode), or nothing.
  using Stamp = std::function<std::optional<std::string>(std::string_view path)>;

  Server(const loader::FileSystem& disk, Send send, Stamp stamp = {});
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  // One message body as it arrived, and a frame the reader refused.
  void receive(std::string_view body, Clock::time_point now = Clock::now());
  void refuse(FrameError error);
  // Runs the checks that are due at `now`, and looks at the disk when it is
  // time to. Returns when it next has something to do.
  [[nodiscard]] Clock::time_point run_due(Clock::time_point now);
  // Runs every pending check at once.
  void flush();

  [[nodiscard]] bool exited() const;
  // 0 after "shutdown" then "exit", 1 otherwise.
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
[[nodiscard]] int serve(int in, std::FILE* out, const loader::FileSystem& disk,
                        const Server::Stamp& stamp);

// The stamp of the machine's file system (stat: modification time, size, inode).
[[nodiscard]] std::optional<std::string> disk_stamp(std::string_view path);

}  // namespace plotweave::lsp
