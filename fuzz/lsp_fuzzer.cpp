// Fuzz target of the language server's framing and request handlers. The
// first byte chooses how the rest arrives: read as framed messages in pieces
// of a size it gives, or taken whole as one message body after a valid
// initialize. The server runs on a small story in memory. It must never
// crash or hang; every message it writes must be JSON, and every malformed
// message is answered with an error or dropped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "loader/memory_file_system.h"
#include "lsp/framing.h"
#include "lsp/server.h"

namespace {

namespace loader = plotweave::loader;
namespace lsp = plotweave::lsp;

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "lsp fuzzer: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto mode = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  loader::MemoryFileSystem disk;
  disk.add_file("/story/story.aspects", "door: closed\nlamp: off\n");
  disk.add_file("/story/hall.pvd", "# open\ndoor: closed > open\n\n# light\nlamp: off > on & door: open\n");
  disk.add_dangling("/story/.#hall.pvd");
  disk.add_file("/story/cellar/stairs.pvd", "# down\nlamp: on & door: open > ajar\n");

  std::size_t answers = 0;
  lsp::Server server(disk, [&](std::string_view body) {
    ++answers;
    require(nlohmann::json::accept(body), "the server wrote something that is not JSON");
  });
  const std::string initialize =
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"rootUri":"file:///story","capabilities":{}}})";
  const std::string open =
      R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///story/hall.pvd","languageId":"plotweave","version":1,"text":"# open\ndoor: closed > open\n"}}})";

  if ((mode & 1U) != 0) {
    // One body, whole, to the handlers of an initialized server.
    server.receive(initialize);
    server.receive(open);
    server.receive(input);
    server.flush();
    return 0;
  }
  // Framed bytes, in pieces of 1 to 128 bytes.
  const std::size_t piece = (mode >> 1U) + 1U;
  lsp::FrameReader reader(1U << 16U);
  for (std::size_t at = 0; at < input.size() && !server.exited(); at += piece) {
    reader.feed(input.substr(at, piece));
    while (auto frame = reader.next()) {
      if (const auto* body = std::get_if<std::string>(&*frame)) {
        server.receive(*body);
      } else {
        const std::size_t before = answers;
        server.refuse(std::get<lsp::FrameError>(*frame));
        require(answers == before + 1, "a bad frame went unanswered");
      }
    }
    require(reader.pending() <= input.size(), "the reader holds more than it was given");
  }
  server.flush();
  return 0;
}
