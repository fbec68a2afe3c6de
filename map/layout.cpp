// Graphviz is C: nothing is thrown, every result is checked.
#include "map/layout.h"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace plotweave::map {

// Turns DOT text into SVG with Graphviz, either in the calling process or in a forked child that
// is killed once a time limit passes. The child runs the same in-process layout and sends one
// outcome byte and then the SVG through a pipe; the parent collects them until end of file, reaps
// the child and turns the byte back into a result or an error. Calls on one Layout share its
// Graphviz context.
std::string_view to_string(LayoutError error) {
  switch (error) {
    case LayoutError::NoContext:
      return "Graphviz could not start";
    case LayoutError::UnreadableGraph:
      return "Graphviz could not read the graph";
    case LayoutError::LayoutFailed:
      return "Graphviz could not lay out the graph";
    case LayoutError::RenderFailed:
      return "Graphviz could not render the graph as SVG";
    case LayoutError::TooSlow:
      return "Graphviz took too long to lay out the graph";
  }
  return "Graphviz failed";
}

Layout& Layout::shared() {
  static Layout layout;
  return layout;
}

Layout::Layout() : context_(gvContext()) {
  // Warnings (a font not found, a label too wide) are Graphviz's business, not the author's.
  agseterr(AGERR);
}

Layout::~Layout() {
  if (context_ != nullptr) gvFreeContext(context_);
}

tl::expected<std::string, LayoutError> Layout::svg(const std::string& dot) {
  if (context_ == nullptr) return tl::unexpected(LayoutError::NoContext);
  Agraph_t* graph = agmemread(dot.c_str());
  if (graph == nullptr) return tl::unexpected(LayoutError::UnreadableGraph);
  if (gvLayout(context_, graph, "dot") != 0) {
    agclose(graph);
    return tl::unexpected(LayoutError::LayoutFailed);
  }
  char* data = nullptr;
  unsigned int length = 0;
  const int rendered = gvRenderData(context_, graph, "svg", &data, &length);
  std::string result;
  if (rendered == 0 && data != nullptr) result.assign(data, length);
  // The rendered buffer belongs to Graphviz, so it is copied into `result` before this. The layout
  // hangs on the graph and must be freed before the graph is closed.
  if (data != nullptr) gvFreeRenderData(data);
  gvFreeLayout(context_, graph);
  agclose(graph);
  if (rendered != 0) return tl::unexpected(LayoutError::RenderFailed);
  return result;
}

tl::expected<std::string, LayoutError> Layout::svg_within(const std::string& dot,
                                                          std::chrono::milliseconds limit) {
  int ends[2];
  if (pipe(ends) != 0) return svg(dot);  // no child to be had: lay it out here
  const pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    return svg(dot);
  }
  if (child == 0) {
    // The child: one byte for the outcome, then the document.
    close(ends[0]);
    const auto result = svg(dot);
    const char outcome = result ? 0 : static_cast<char>(result.error());
    const std::string_view text = result ? std::string_view(*result) : std::string_view();
    bool written = write(ends[1], &outcome, 1) == 1;
    // A pipe may take only part of the text per write: of 100000 bytes, a first write of 65536
    // leaves 34464 for the next round.
    for (std::size_t done = 0; written && done < text.size();) {
      const ssize_t n = write(ends[1], text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      written = n > 0;
      if (written) done += static_cast<std::size_t>(n);
    }
    // _exit skips the static destructors and stdio flushing inherited from the parent.
    _exit(written ? 0 : 1);
  }
  // While the parent held this write end open, its read would never see end of file.
  close(ends[1]);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string received;
  char buffer[1 << 16];
  bool too_slow = false;
  bool broken = false;
  for (;;) {
    // Recomputed each round, so the limit covers the whole exchange, not each wait. Fractions are
    // cut: 0.4 ms left counts as too slow.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      too_slow = true;
      break;
    }
    pollfd wait_for{ends[0], POLLIN, 0};
    const int ready = poll(&wait_for, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      broken = true;
      break;
    }
    if (ready == 0) continue;
    const ssize_t n = read(ends[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) broken = true;
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  close(ends[0]);
  // Killed before the wait, which would otherwise last until the child finished its layout.
  if (too_slow || broken) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (too_slow) return tl::unexpected(LayoutError::TooSlow);
  // Checked before the outcome byte, since a child that died midway may have sent a 0 and only
  // part of the SVG.
  if (broken || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || received.empty()) {
    return tl::unexpected(LayoutError::LayoutFailed);
  }
  if (received[0] != 0) return tl::unexpected(static_cast<LayoutError>(received[0]));
  received.erase(0, 1);
  return received;
}

}  // namespace plotweave::map
