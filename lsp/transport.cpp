// The server on the process's streams: bytes from a descriptor into frames,
// frames into the server, its messages framed onto the output; woken by the
// analyst's thread through a pipe of its own.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "lsp/server.h"
#include "support/output_buffer.h"

namespace plotweave::lsp {

namespace {

// A pipe that the analyst writes a byte to, and the loop drains.
class WakePipe {
 public:
  WakePipe() {
    if (::pipe2(ends_, O_CLOEXEC | O_NONBLOCK) != 0) ends_[0] = ends_[1] = -1;
  }
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;
  ~WakePipe() {
    for (const int end : ends_) {
      if (end >= 0) ::close(end);
    }
  }
  [[nodiscard]] int read_end() const { return ends_[0]; }
  void wake() const {
    const char byte = 1;
    // A full pipe already wakes the loop.
    if (ends_[1] >= 0) static_cast<void>(::write(ends_[1], &byte, 1));
  }
  void drain() const {
    char bytes[64];
    while (::read(ends_[0], bytes, sizeof bytes) > 0) {
    }
  }

 private:
  int ends_[2] = {-1, -1};
};

}  // namespace

int serve(int in, std::FILE* out, const loader::FileSystem& disk, const Stamp& stamp) {
  bool output_failed = false;
  const WakePipe wake;
  Server server(
      disk,
      [&](std::string_view body) {
        if (output_failed) return;
        // An editor may hand over a non-blocking pipe: a slow reader is waited for.
        if (!support::write_fully(out, frame(body))) output_failed = true;
      },
      stamp, [&wake] { wake.wake(); });
  FrameReader reader;
  std::string buffer(65536, '\0');
  while (!server.exited() && !output_failed) {
    const auto now = Server::Clock::now();
    const auto next = server.run_due(now);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
    pollfd descriptors[2] = {{in, POLLIN, 0}, {wake.read_end(), POLLIN, 0}};
    const int ready = ::poll(descriptors, wake.read_end() >= 0 ? 2 : 1,
                             static_cast<int>(std::clamp<long long>(wait, 0, 60000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) continue;
    if ((descriptors[1].revents & POLLIN) != 0) {
      wake.drain();
      server.collect();
    }
    if (descriptors[0].revents == 0) continue;
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (n == 0) break;  // the client closed its end
    reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    while (auto frame = reader.next()) {
      if (auto* body = std::get_if<std::string>(&*frame)) {
        server.receive(*body);
      } else {
        server.refuse(std::get<FrameError>(*frame));
      }
      if (server.exited()) break;
    }
  }
  return server.exit_status();
}

}  // namespace plotweave::lsp
