// The language server as an editor meets it: `plotweave lsp` a child process
// on real pipes, fed bytes as a client writes them, its answers read back
// and framed, each case on a small story in a fresh folder. The faults of a
// hostile probe and of a new author's trial, one case each: deep nesting,
// bad frames, settings beyond memory, links to the machine, an aspect file
// that is no file, line ends, coerced positions, a flood of errors, a path
// with "..", the input closed after shutdown, and what an author sees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/uri.h"
#include "lsp/framing.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PLOTWEAVE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PLOTWEAVE_SANITIZED 1
#endif
#endif

namespace plotweave {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string uri(const std::string& path) { return diagnostics::uri_from_path(path); }

std::string framed(const json& message) { return lsp::frame(message.dump()); }

// The server as a child process.
class Server {
 public:
  explicit Server(const std::function<void()>& setup = [] {}) {
    int to_child[2];
    int from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_child[0], STDIN_FILENO);
      ::dup2(from_child[1], STDOUT_FILENO);
      ::close(to_child[1]);
      ::close(from_child[0]);
      setup();
      ::execl(PLOTWEAVE_COMMAND, PLOTWEAVE_COMMAND, "lsp", static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server() {
    if (in_ >= 0) ::close(in_);
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }

  void write(std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  void send(const json& message) { write(framed(message)); }
  void notify(const std::string& method, const json& params) {
    send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
  }
  void close_input() {
    ::close(in_);
    in_ = -1;
  }

  // The next message, or nothing when none came within `limit` or the
  // server ended.
  std::optional<json> next(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = Clock::now() + limit;
    for (;;) {
      if (auto frame = reader_.next()) {
        if (const auto* body = std::get_if<std::string>(&*frame)) {
          json message = json::parse(*body, nullptr, false);
          EXPECT_FALSE(message.is_discarded()) << *body;
          received_.push_back(message);
          return message;
        }
        ADD_FAILURE() << "the server wrote a bad frame";
        continue;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd descriptor{out_, POLLIN, 0};
      if (::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buffer[65536];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      reader_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
  }
  // The answer to request `id`, reading what comes before it.
  std::optional<json> answer(const json& id,
                             std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    for (const json& message : received_) {
      if (message.contains("id") && message["id"] == id && !message.contains("method"))
        return message;
    }
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      auto message =
          next(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
      if (!message) return std::nullopt;
      if (message->contains("id") && (*message)["id"] == id && !message->contains("method")) {
        return message;
      }
    }
    return std::nullopt;
  }
  std::optional<json> request(int id, const std::string& method, const json& params) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    return answer(id);
  }
  // The diagnostics last published for `file_uri` once `done` holds of them.
  std::optional<json> diagnostics(const std::string& file_uri,
                                  const std::function<bool(const json&)>& done,
                                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto matches = [&](const json& m) {
      return m.value("method", "") == "textDocument/publishDiagnostics" &&
             m["params"]["uri"] == file_uri && done(m["params"]["diagnostics"]);
    };
    for (auto it = received_.rbegin(); it != received_.rend(); ++it) {
      if (matches(*it)) return (*it)["params"]["diagnostics"];
    }
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      auto message =
          next(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
      if (!message) return std::nullopt;
      if (matches(*message)) return (*message)["params"]["diagnostics"];
    }
    return std::nullopt;
  }
  // Waits for the server to end; its exit status, or -1 after a signal.
  int status(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -2;
  }
  const std::vector<json>& received() const { return received_; }

 private:
  pid_t pid_ = 0;
  int in_ = -1;
  int out_ = -1;
  bool waited_ = false;
  lsp::FrameReader reader_;
  std::vector<json> received_;
};

class Pipe : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "plotweave-lsp-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string path(const std::string& name) const { return root_ + "/" + name; }
  void write_file(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
    std::ofstream(path(name), std::ios::binary) << text;
  }
  // Initializes `server` with the folder as its workspace.
  void initialize(Server& server, const json& options = json::object()) const {
    const auto result = server.request(0, "initialize",
                                       {{"rootUri", uri(root_)},
                                        {"capabilities", json::object()},
                                        {"initializationOptions", options}});
    ASSERT_TRUE(result && result->contains("result"));
    server.notify("initialized", json::object());
  }
  void open(Server& server, const std::string& name, const std::string& text) const {
    server.notify("textDocument/didOpen", {{"textDocument",
                                            {{"uri", uri(path(name))},
                                             {"languageId", "plotweave"},
                                             {"version", 1},
                                             {"text", text}}}});
  }
  static json at(const std::string& file_uri, json line, json character) {
    return {{"textDocument", {{"uri", file_uri}}},
            {"position", {{"line", std::move(line)}, {"character", std::move(character)}}}};
  }
  // The server still answers, and ends as asked.
  static void still_answers_and_ends(Server& server) {
    auto symbols = server.request(9000, "workspace/symbol", {{"query", ""}});
    ASSERT_TRUE(symbols) << "no answer after the fault";
    EXPECT_TRUE((*symbols)["result"].is_array());
    ASSERT_TRUE(server.request(9001, "shutdown", nullptr));
    server.notify("exit", json::object());
    EXPECT_EQ(server.status(), 0);
  }

  std::string root_;
};

TEST_F(Pipe, DeepNestingIsRefusedAndTheServerGoesOn) {
  write_file("hall.pvd", "# a\ndoor: open\n");
  Server server;
  initialize(server);
  // 58,000 objects deep: a notification, then a request.
  std::string deep = R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":)";
  std::string request = R"({"jsonrpc":"2.0","id":5,"method":"textDocument/hover","params":)";
  std::string nest;
  for (int i = 0; i < 58000; ++i) nest += "{\"a\":";
  nest += "1";
  nest += std::string(58000, '}');
  server.write(lsp::frame(deep + nest + "}"));
  server.write(lsp::frame(request + nest + "}"));
  auto refused = server.next();
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["error"]["code"], -32700);
  EXPECT_TRUE((*refused)["id"].is_null());
  auto second = server.next();
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)["error"]["code"], -32700);
  still_answers_and_ends(server);
}

// After each bad frame the next requests are answered, and shutdown and
// exit still end the server with status 0.
TEST_F(Pipe, EveryBadFrameIsAnsweredAndTheNextRequestsAre) {
  const std::string body = json{
      {"jsonrpc", "2.0"},
      {"id", 1},
      {"method", "workspace/symbol"},
      {"params",
       {{"query", ""}}}}.dump();
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"negative length", "Content-Length: -1\r\n\r\n" + body},
      {"no colon", "Content-Length: 5\r\nno colon\r\n\r\n{\"a\":"},
      {"one byte short", "Content-Length: " + std::to_string(body.size() - 1) + "\r\n\r\n" + body},
      {"a long header", "X-Long: " + std::string(20000, 'x') + "\r\n\r\n" + body},
      {"blank lines", "\r\n\r\n\n"},
  };
  for (const auto& [name, bad] : cases) {
    Server server;
    initialize(server);
    // The bad frame in pieces, as a pipe may cut it.
    for (std::size_t at = 0; at < bad.size(); at += 1000) server.write(bad.substr(at, 1000));
    for (int id = 100; id < 120; ++id) {
      server.send({{"jsonrpc", "2.0"},
                   {"id", id},
                   {"method", "workspace/symbol"},
                   {"params", {{"query", ""}}}});
    }
    for (int id = 100; id < 120; ++id) {
      EXPECT_TRUE(server.answer(id, std::chrono::seconds(10))) << name << ": request " << id;
    }
    ASSERT_TRUE(server.request(200, "shutdown", nullptr)) << name;
    server.notify("exit", json::object());
    EXPECT_EQ(server.status(), 0) << name;
  }
}

// The exit status says whether the client ended the session as the
// protocol asks: shutdown, then exit.
TEST_F(Pipe, TheInputClosedWithoutExitEndsWithStatusOne) {
  struct Case {
    const char* name;
    bool shutdown;
    bool exit;
    int status;
  };
  for (const Case c : {Case{"shutdown and exit", true, true, 0}, Case{"exit alone", false, true, 1},
                       Case{"shutdown, then the input closed", true, false, 1},
                       Case{"the input closed", false, false, 1}}) {
    Server server;
    initialize(server);
    if (c.shutdown) {
      ASSERT_TRUE(server.request(1, "shutdown", nullptr)) << c.name;
    }
    if (c.exit) server.notify("exit", json::object());
    server.close_input();
    EXPECT_EQ(server.status(), c.status) << c.name;
  }
}

// Positions that are not the protocol's unsigned integers, or lie beyond the
// text, are refused; none is taken for some other position.
TEST_F(Pipe, PositionsOutsideTheDocumentAreRefused) {
  write_file("hall.pvd", "# a\ndoor: open\n");
  Server server;
  initialize(server);
  open(server, "hall.pvd", "# a\ndoor: open\n");
  const std::string file = uri(path("hall.pvd"));
  const std::vector<std::pair<json, json>> positions = {{1, -1}, {1, 999}, {1, true}, {1, 1e300},
                                                        {-1, 0}, {7, 0},   {1, 0.5},  {"1", 0}};
  int id = 10;
  for (const auto& [line, character] : positions) {
    for (const char* method :
         {"textDocument/hover", "textDocument/definition", "textDocument/completion",
          "textDocument/references", "textDocument/prepareRename"}) {
      auto answer = server.request(++id, method, at(file, line, character));
      ASSERT_TRUE(answer) << method;
      EXPECT_EQ((*answer)["error"]["code"], -32602) << method << " at " << line << ":" << character;
    }
  }
  // The end of a line is a position.
  auto end = server.request(++id, "textDocument/hover", at(file, 1, 10));
  ASSERT_TRUE(end);
  EXPECT_FALSE(end->contains("error"));
  still_answers_and_ends(server);
}

// The protocol ends lines at CR, LF and CR LF; the loader at LF alone. Every
// position is the protocol's.
TEST_F(Pipe, PositionsFollowTheProtocolsLineEnds) {
  const std::string text = "# a\ndoor: closed\r> open\r\n# b\ndoor: open & lamp: o!n\n";
  write_file("hall.pvd", text);
  Server server;
  initialize(server);
  open(server, "hall.pvd", text);
  const std::string file = uri(path("hall.pvd"));
  // Line 4 by the protocol's count ("door: open & lamp: o!n"): the error there.
  auto errors = server.diagnostics(file, [](const json& d) { return !d.empty(); });
  ASSERT_TRUE(errors);
  ASSERT_EQ(errors->size(), 1U) << errors->dump();
  EXPECT_EQ((*errors)[0]["range"]["start"], (json{{"line", 4}, {"character", 20}}));
  // Rename of "door" on line 4: every "door" renamed where it stands.
  auto edit = server.request(1, "textDocument/rename",
                             {{"textDocument", {{"uri", file}}},
                              {"position", {{"line", 4}, {"character", 1}}},
                              {"newName", "gate"}});
  ASSERT_TRUE(edit);
  std::vector<json> starts;
  for (const json& e : (*edit)["result"]["changes"][file]) starts.push_back(e["range"]["start"]);
  EXPECT_EQ(starts,
            (std::vector<json>{{{"line", 1}, {"character", 0}}, {{"line", 4}, {"character", 0}}}));
  // Hover and definition on "open" of line 2 ("> open").
  auto hover = server.request(2, "textDocument/hover", at(file, 2, 3));
  ASSERT_TRUE(hover);
  EXPECT_EQ((*hover)["result"]["range"]["start"], (json{{"line", 2}, {"character", 2}}));
  auto definition = server.request(3, "textDocument/definition", at(file, 4, 8));
  ASSERT_TRUE(definition);
  EXPECT_EQ((*definition)["result"]["range"]["start"], (json{{"line", 2}, {"character", 2}}));
  still_answers_and_ends(server);
}

// A link to "/" or to /proc/self in the story's folder: the walk never goes
// up into what holds the story, and the server answers at once.
TEST_F(Pipe, LinksToTheMachineAreNotWalked) {
  write_file("hall.pvd", "# a\ndoor: open\n");
  std::filesystem::create_directory_symlink("/", path("machine"));
  std::filesystem::create_directory_symlink("/proc/self", path("self"));
  Server server;
  initialize(server);
  auto machine = server.diagnostics(
      uri(path("machine")), [](const json& d) { return d.size() == 1; }, std::chrono::seconds(10));
  ASSERT_TRUE(machine);
  EXPECT_NE((*machine)[0]["message"].get<std::string>().find("Failed to read directory"),
            std::string::npos);
  const auto start = Clock::now();
  auto symbols = server.request(1, "workspace/symbol", {{"query", ""}});
  ASSERT_TRUE(symbols);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  still_answers_and_ends(server);
}

// An aspect file that is no regular file is refused unread: the server's
// own input is never read as one.
TEST_F(Pipe, AnAspectFileThatIsNoFileIsRefused) {
  write_file("hall.pvd", "# a\ndoor: open\n");
  for (const char* aspects : {"/dev/stdin", "/dev/null", "/tmp"}) {
    Server server;
    initialize(server, {{"plotweave", {{"aspects", aspects}}}});
    auto refused = server.diagnostics(
        uri(aspects), [](const json& d) { return !d.empty(); }, std::chrono::seconds(10));
    ASSERT_TRUE(refused) << aspects;
    EXPECT_NE(
        (*refused)[0]["message"].get<std::string>().find("Failed to open plotweave aspect file"),
        std::string::npos)
        << aspects;
    still_answers_and_ends(server);
  }
}

// A file of thousands of errors: a list of at most a few hundred, the last
// saying how many more there are.
TEST_F(Pipe, DiagnosticsPerFileAreCapped) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "# e" + std::to_string(i) + "\ndoor: o!pen\n";
  write_file("hall.pvd", "# a\ndoor: open\n");
  Server server;
  initialize(server);
  open(server, "hall.pvd", text);
  auto list = server.diagnostics(uri(path("hall.pvd")), [](const json& d) { return !d.empty(); });
  ASSERT_TRUE(list);
  ASSERT_LE(list->size(), 501U);
  EXPECT_EQ(list->back()["message"],
            "and " + std::to_string(20000 - (list->size() - 1)) + " more problems in this file");
  still_answers_and_ends(server);
}

// A file opened through a path with ".." is the story's file: its
// diagnostics come, under the URI it was opened by.
TEST_F(Pipe, AFileOpenedThroughDotDotGetsItsDiagnostics) {
  write_file("cellar/stairs.pvd", "# down\nlamp: on\n");
  write_file("hall.pvd", "# a\ndoor: open\n");
  Server server;
  initialize(server);
  const std::string odd = uri(path("cellar/../hall.pvd"));
  server.notify("textDocument/didOpen", {{"textDocument",
                                          {{"uri", odd},
                                           {"languageId", "plotweave"},
                                           {"version", 1},
                                           {"text", "# a\ndoor: op!en\n"}}}});
  auto list = server.diagnostics(odd, [](const json& d) { return d.size() == 1; });
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)[0]["range"]["start"]["line"], 1);
  still_answers_and_ends(server);
}

// A request that waits for the analysis (code lenses) can be cancelled; it
// is answered with the protocol's error for that, and the others go on.
TEST_F(Pipe, ACancelledRequestIsAnsweredAsCancelled) {
  write_file("hall.pvd", "# a\ndoor: closed > open\n");
  Server server;
  initialize(server, {{"plotweave", {{"analysisDelay", 5000}}}});
  open(server, "hall.pvd", "# a\ndoor: closed > open\n");
  server.send({{"jsonrpc", "2.0"},
               {"id", 1},
               {"method", "textDocument/codeLens"},
               {"params", {{"textDocument", {{"uri", uri(path("hall.pvd"))}}}}}});
  server.notify("$/cancelRequest", {{"id", 1}});
  auto cancelled = server.answer(1, std::chrono::seconds(3));
  ASSERT_TRUE(cancelled);
  EXPECT_EQ((*cancelled)["error"]["code"], -32800);
  still_answers_and_ends(server);
}

// searchStates far beyond memory, under a limit on the address space: the
// search keeps to what memory allows, the lenses come, the server lives.
TEST_F(Pipe, SearchStatesBeyondMemoryAreHeldToIt) {
#ifdef PLOTWEAVE_SANITIZED
  GTEST_SKIP() << "a limit on the address space breaks the sanitizers' own reservations";
#endif
  // Sixteen switches: 65,536 states.
  std::string aspects;
  std::string story;
  for (int i = 0; i < 16; ++i) {
    aspects += "s" + std::to_string(i) + ": off\n";
    story += "# flip " + std::to_string(i) + "\ns" + std::to_string(i) + ": off > on\n";
  }
  write_file("story.aspects", aspects);
  write_file("switches.pvd", story);
  for (const std::uint64_t states : {std::uint64_t{100000000}, std::uint64_t{4294967295}}) {
    Server server([] {
      const rlimit limit{std::uint64_t{2} << 30U, std::uint64_t{2} << 30U};
      ::setrlimit(RLIMIT_AS, &limit);
    });
    initialize(server, {{"plotweave", {{"searchStates", states}, {"analysisDelay", 0}}}});
    open(server, "switches.pvd", story);
    auto lenses = server.request(1, "textDocument/codeLens",
                                 {{"textDocument", {{"uri", uri(path("switches.pvd"))}}}});
    ASSERT_TRUE(lenses) << states;
    ASSERT_EQ((*lenses)["result"].size(), 16U) << states;
    EXPECT_EQ((*lenses)["result"][0]["command"]["title"], "1 way \u00B7 possible at the start");
    still_answers_and_ends(server);
  }
}

}  // namespace
}  // namespace plotweave
