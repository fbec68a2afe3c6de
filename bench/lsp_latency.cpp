// How long the language server takes to answer after an edit, measured
// through the protocol as an editor sees it: the server runs as a child
// process on pipes; the driver opens one file of a story, then edits it again
// and again (a name broken, then mended, as full-text changes) and times each
// edit from the moment its didChange is written to the moment the file's new
// diagnostics arrive (the server's debounce is part of the time); then, for
// definition, hover and completion, an edit followed at once by the request,
// timed from the didChange to the answer; then the code lenses, which wait
// for the analysis. Last, the server's peak memory.
//
//   lsp_latency PLOTWEAVE STORY_ROOT FILE [ASPECTS] [EDITS] [DEBOUNCE_MS]
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/uri.h"
#include "lsp/framing.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

class Child {
 public:
  explicit Child(const char* binary) {
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) std::exit(2);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      close(to_child[1]);
      close(from_child[0]);
      execl(binary, binary, "lsp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
  }
  void send(const json& message) {
    const std::string framed = plotweave::lsp::frame(message.dump());
    for (std::size_t done = 0; done < framed.size();) {
      const ssize_t n = write(in_, framed.data() + done, framed.size() - done);
      if (n <= 0) std::exit(3);
      done += static_cast<std::size_t>(n);
    }
  }
  // The next message, waiting as long as it takes.
  json receive() {
    for (;;) {
      if (auto frame = reader_.next()) {
        if (auto* body = std::get_if<std::string>(&*frame)) return json::parse(*body);
        continue;
      }
      char buffer[65536];
      const ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) {
        std::fprintf(stderr, "the server ended\n");
        std::exit(4);
      }
      reader_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
  }
  json request(int id, const std::string& method, const json& params) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    for (;;) {
      json message = receive();
      if (message.contains("id") && message["id"] == id) return message;
    }
  }
  // VmHWM of the child, as the kernel counts it.
  std::string peak_memory() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0)
        return line.substr(6 + line.substr(6).find_first_not_of(" \t"));
    }
    return "unknown";
  }
  int finish() {
    close(in_);
    int status = 0;
    waitpid(pid_, &status, 0);
    return status;
  }

 private:
  pid_t pid_ = 0;
  int in_ = -1;
  int out_ = -1;
  plotweave::lsp::FrameReader reader_;
};

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: lsp_latency PLOTWEAVE STORY_ROOT FILE [ASPECTS] [EDITS] [DEBOUNCE_MS]\n");
    return 2;
  }
  const std::string root = argv[2];
  const std::string file = argv[3];
  const std::string aspects = argc > 4 ? argv[4] : "";
  const int edits = argc > 5 ? std::atoi(argv[5]) : 20;
  const int debounce = argc > 6 ? std::atoi(argv[6]) : 25;
  std::ifstream in(file, std::ios::binary);
  std::stringstream read;
  read << in.rdbuf();
  const std::string text = read.str();
  // The broken text: a character no name may hold, in the file's last line
  // that holds a colon.
  std::string broken = text;
  const std::size_t colon = broken.rfind(':');
  if (colon == std::string::npos) return 2;
  broken.insert(colon + 1, " !");

  Child server(argv[1]);
  json options = {{"plotweave", {{"debounce", debounce}}}};
  if (!aspects.empty()) options["plotweave"]["aspects"] = aspects;
  const auto start = Clock::now();
  server.request(1, "initialize",
                 {{"rootUri", plotweave::diagnostics::uri_from_path(root)},
                  {"capabilities", json::object()},
                  {"initializationOptions", options}});
  server.send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", json::object()}});
  const std::string uri = plotweave::diagnostics::uri_from_path(file);
  server.send({{"jsonrpc", "2.0"},
               {"method", "textDocument/didOpen"},
               {"params",
                {{"textDocument",
                  {{"uri", uri}, {"languageId", "plotweave"}, {"version", 1}, {"text", text}}}}}});
  // The first check is done when a request about the file is answered.
  server.request(2, "textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}});
  std::printf("first check (initialize to outline): %.1f ms\n", milliseconds(Clock::now() - start));

  std::vector<double> times;
  for (int i = 0; i < edits; ++i) {
    const bool breaking = i % 2 == 0;
    const auto sent = Clock::now();
    server.send({{"jsonrpc", "2.0"},
                 {"method", "textDocument/didChange"},
                 {"params",
                  {{"textDocument", {{"uri", uri}, {"version", i + 2}}},
                   {"contentChanges", {{{"text", breaking ? broken : text}}}}}}});
    for (;;) {
      const json message = server.receive();
      if (message.value("method", "") != "textDocument/publishDiagnostics") continue;
      if (message["params"]["uri"] != uri) continue;
      bool has_error = false;
      for (const json& d : message["params"]["diagnostics"])
        has_error = has_error || d["severity"] == 1;
      if (has_error != breaking) continue;
      break;
    }
    times.push_back(milliseconds(Clock::now() - sent));
  }
  std::sort(times.begin(), times.end());
  const auto report = [&](const char* what, std::vector<double>& list) {
    std::sort(list.begin(), list.end());
    const auto at = [&](double q) {
      return list[static_cast<std::size_t>(q * static_cast<double>(list.size() - 1))];
    };
    std::printf("%s over %zu edits: min %.1f, median %.1f, p90 %.1f, max %.1f ms\n", what,
                list.size(), list.front(), at(0.5), at(0.9), list.back());
  };
  report(("edit to diagnostics (debounce " + std::to_string(debounce) + " ms)").c_str(), times);

  // A request right after an edit, on a name of the file's first condition line.
  const std::size_t name_line_start = [&] {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == '#' || text.find(':', at) > text.find('\n', at))) {
      at = text.find('\n', at);
      if (at == std::string::npos) return std::size_t{0};
      ++at;
    }
    return at;
  }();
  const int line = static_cast<int>(std::count(text.begin(), text.begin() + name_line_start, '\n'));
  const int after_colon = static_cast<int>(text.find(':', name_line_start) - name_line_start) + 2;
  int id = 10;
  int version = edits + 2;
  for (const char* method :
       {"textDocument/definition", "textDocument/hover", "textDocument/completion"}) {
    const bool completion = std::string_view(method) == "textDocument/completion";
    std::vector<double> answers;
    for (int i = 0; i < edits; ++i) {
      const auto sent = Clock::now();
      server.send({{"jsonrpc", "2.0"},
                   {"method", "textDocument/didChange"},
                   {"params",
                    {{"textDocument", {{"uri", uri}, {"version", ++version}}},
                     {"contentChanges", {{{"text", i % 2 == 0 ? broken : text}}}}}}});
      const json answer = server.request(
          ++id, method,
          {{"textDocument", {{"uri", uri}}},
           {"position", {{"line", line}, {"character", completion ? after_colon : 1}}}});
      answers.push_back(milliseconds(Clock::now() - sent));
      if (answer.contains("error") || answer["result"].is_null()) {
        std::fprintf(stderr, "%s found nothing: %s\n", method, answer.dump().c_str());
        return 5;
      }
    }
    report((std::string("edit to ") + method).c_str(), answers);
  }

  // The analysis: an edit, the pause the setting asks for, the story made of
  // the files, the lint's warnings and the exploration, until the lenses
  // that wait for it come.
  std::vector<double> lenses;
  for (int i = 0; i < 3; ++i) {
    const auto sent = Clock::now();
    server.send({{"jsonrpc", "2.0"},
                 {"method", "textDocument/didChange"},
                 {"params",
                  {{"textDocument", {{"uri", uri}, {"version", ++version}}},
                   {"contentChanges", {{{"text", i % 2 == 0 ? broken : text}}}}}}});
    server.request(++id, "textDocument/codeLens", {{"textDocument", {{"uri", uri}}}});
    lenses.push_back(milliseconds(Clock::now() - sent));
  }
  report("edit to code lenses (the analysis after the pause of 300 ms)", lenses);

  std::printf("server's peak memory: %s\n", server.peak_memory().c_str());
  server.request(3, "shutdown", nullptr);
  server.send({{"jsonrpc", "2.0"}, {"method", "exit"}});
  server.finish();
  return 0;
}
