// Tests of the server through its messages, on small stories in memory:
// the errors of the protocol, diagnostics and their clearing, and each request.
#include "lsp/server.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "diagnostics/uri.h"
#include "explore/compact_story.h"
#include "explore/explore.h"
#include "lint/codes.h"
#include "loader/load_story.h"
#include "loader/memory_file_system.h"
#include "lsp/analysis.h"
#include "lsp/event_text.h"

namespace plotweave::lsp {
namespace {

using nlohmann::json;

// Drives a Server in the tests' own thread by feeding it message bodies and parsing what it sends
// back into one growing list. Most tests fill a disk in memory, build a Client, which runs the
// opening handshake, then open or change a buffer and look through that list for an answer or for
// the last diagnostics of a path. Opening and, by default, changing end with a flush, so the
// reading and the analysis are done before the test looks. Tests that need a message before the
// handshake, or an answer that comes late, use a bare Server; the last ones call the analysis
// functions directly.
class Client {
 public:
  // The options go in as initializationOptions, and the tests pass them both bare, as {"debounce":
  // 50}, and nested under "plotweave". The handshake runs in the body, when next_id_ and
  // last_response_ are already initialised.
  explicit Client(loader::MemoryFileSystem& disk, json options = json::object())
      : server_(disk, [this](std::string_view body) { sent_.push_back(json::parse(body)); }) {
    const json result = request("initialize", {{"rootUri", diagnostics::uri_from_path("/story")},
                                               {"capabilities", json::object()},
                                               {"initializationOptions", options}});
    EXPECT_TRUE(result.contains("capabilities"));
    notify("initialized", json::object());
  }

  // Returns the result, or a null json when the answer is an error; a test that expects an error
  // reads last_response() instead. The answer must be sent before receive() returns, because
  // nothing here waits: a request held back for a running analysis ends in the failure below.
  json request(const std::string& method, const json& params) {
    const int id = next_id_++;
    server_.receive(
        json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump());
    for (const json& message : sent_) {
      // The test for "id" has to come first: notifications have none, and operator[] on a const
      // json must not be given a missing key. An answer whose id is null compares unequal to the
      // number and is passed over.
      if (message.contains("id") && message["id"] == id) {
        last_response_ = message;
        return message.contains("result") ? message["result"] : json();
      }
    }
    ADD_FAILURE() << "no response to " << method;
    return json();
  }
  void notify(const std::string& method, const json& params) {
    server_.receive(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}.dump());
  }
  // The flush makes the server read the buffer and finish the analysis, so both errors and
  // findings of the exploration are published on return.
  void open(const std::string& path, const std::string& text) {
    notify("textDocument/didOpen", {{"textDocument",
                                     {{"uri", diagnostics::uri_from_path(path)},
                                      {"languageId", "plotweave"},
                                      {"version", 1},
                                      {"text", text}}}});
    server_.flush();
  }
  void change(const std::string& path, const std::string& text, bool flush = true) {
    // The whole new text is sent as a single change without a range. The extra pair of braces
    // around "text" makes an array holding one object, where one pair fewer would make just the
    // object.
    notify("textDocument/didChange",
           {{"textDocument", {{"uri", diagnostics::uri_from_path(path)}, {"version", 2}}},
            {"contentChanges", {{{"text", text}}}}});
    if (flush) server_.flush();
  }
  // The last diagnostics published for `path`, or nothing.
  std::optional<json> diagnostics(const std::string& path) const {
    // Stays empty when nothing was ever published for the path, which differs from an empty array:
    // that is a list published to clear the earlier one. Tests rely on telling the two apart.
    std::optional<json> found;
    for (const json& message : sent_) {
      // value() with a default lets responses, which have no "method", pass through the comparison
      // without an exception.
      if (message.value("method", "") == "textDocument/publishDiagnostics" &&
          message["params"]["uri"] == diagnostics::uri_from_path(path)) {
        // No break here: a later message overwrites an earlier one, as each publication replaces
        // the file's whole list.
        found = message["params"]["diagnostics"];
      }
    }
    return found;
  }
  // Line and character count from zero, and characters are UTF-16 units, so a character beyond the
  // BMP takes two.
  json at(const std::string& path, int line, int character) const {
    return {{"textDocument", {{"uri", diagnostics::uri_from_path(path)}}},
            {"position", {{"line", line}, {"character", character}}}};
  }
  Server& server() { return server_; }
  std::vector<json>& sent() { return sent_; }
  const json& last_response() const { return last_response_; }

 private:
  std::vector<json> sent_;
  // Must stay below sent_: members are built in order and destroyed in reverse, so the list that
  // the send callback writes to exists for the server's whole life.
  Server server_;
  int next_id_ = 1;
  json last_response_;
};

// A story of two files and an aspect file.
void add_story(loader::MemoryFileSystem& disk) {
  // The values are the defaults: the door starts closed and the lamp off. Nothing in the two story
  // files mentions "unused", which gives the tests one aspect to be hinted at.
  disk.add_file("/story/story.aspects", "door: closed\nlamp: off\nunused: x\n");
  disk.add_file("/story/hall.pvd",
                "# open the door\n"
                "door: closed > open\n"
                "\n"
                "# light\n"
                "## the lamp\n"
                "lamp: off > on & door: open\n");
  // This name ends in .pvd like a story file but leads to nothing that can be opened. The tests
  // that use this story expect it to load all the same.
  disk.add_dangling("/story/.#hall.pvd");
  disk.add_directory("/story/cellar");
  // The one place in this story where "ajar" is written, so a test that sees that value knows the
  // cellar was read too.
  disk.add_file("/story/cellar/stairs.pvd", "# down\nlamp: on & door: open > ajar\n");
}

// Runs from a request before "initialize" to a proper end. Each bad message must bring exactly one
// answer, and the server must still work afterwards.
TEST(Server, ProtocolErrorsAreAnsweredAndTheServerGoesOn) {
  loader::MemoryFileSystem disk;
  add_story(disk);
  std::vector<json> sent;
  Server server(disk, [&](std::string_view body) { sent.push_back(json::parse(body)); });
  server.receive(R"({"jsonrpc":"2.0","id":1,"method":"textDocument/hover","params":{}})");
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0]["error"]["code"], -32002);

  Client client(disk);
  // Counted after the handshake, so the four bad inputs below must add exactly four messages, in
  // the order they were given.
  const std::size_t before = client.sent().size();
  client.server().receive("{not json");
  client.server().receive("[1, 2]");
  // This is well-formed JSON with a method, but its id is an object, which cannot identify a
  // request; it gets the same code as the array before it.
  client.server().receive(R"({"jsonrpc":"2.0","id":{"x":1},"method":"m"})");
  client.server().refuse(FrameError::BadHeader);
  ASSERT_EQ(client.sent().size(), before + 4);
  EXPECT_EQ(client.sent()[before]["error"]["code"], -32700);
  // No id could be read from the broken text, so the answer carries null in its place.
  EXPECT_TRUE(client.sent()[before]["id"].is_null());
  EXPECT_EQ(client.sent()[before + 1]["error"]["code"], -32600);
  EXPECT_EQ(client.sent()[before + 2]["error"]["code"], -32600);
  EXPECT_EQ(client.sent()[before + 3]["error"]["code"], -32700);

  client.request("no/such/method", json::object());
  EXPECT_EQ(client.last_response()["error"]["code"], -32601);
  // The method is known but "textDocument" is a number, so the error is about the parameters and
  // differs from the one for an unknown method.
  client.request("textDocument/hover", {{"textDocument", 3}});
  EXPECT_EQ(client.last_response()["error"]["code"], -32602);
  // A notification with bad params is dropped without an answer.
  const std::size_t quiet = client.sent().size();
  client.notify("textDocument/didChange", {{"textDocument", 1}});
  EXPECT_EQ(client.sent().size(), quiet);
  // And the server still answers.
  EXPECT_TRUE(client.request("workspace/symbol", {{"query", "door"}}).is_array());
  EXPECT_TRUE(client.request("shutdown", json()).is_null());
  client.notify("exit", json::object());
  EXPECT_TRUE(client.server().exited());
  EXPECT_EQ(client.server().exit_status(), 0);
}

// A character beyond ASCII that breaks the name rule is marked alone, as
// an ASCII one is: not with the rest of the name it stands in.
TEST(Server, AnInvalidCharacterBeyondAsciiIsMarkedAlone) {
  // The place expected for the first diagnostic: a zero-based line and a half-open range of UTF-16
  // units, so end is one past the last marked unit.
  struct Case {
    const char* text;
    int line;
    int start;
    int end;
  };
  // The literals are split after the escapes because a hex escape takes every hex digit that
  // follows: "\x80b" would be read as one escape. In the first case '#', the space and 'a' fill 0
  // to 2, so the four-byte character covers 3 to 5; the three-byte ones cover a single unit.
  const Case cases[] = {
      {"# a\xF0\x9F\x98\x80"
       "b\ndoor: open\n",
       0, 3, 5},  // U+1F600, two units
      {"# a\xE2\x82\xAC"
       "b\ndoor: open\n",
       0, 3, 4},  // U+20AC
      {"# a\xE2\x80\xAE"
       "b\ndoor: open\n",
       0, 3, 4},  // U+202E, a bidi override
      {"# a\ndoor: x\xF0\x9F\x98\x80"
       "y\n",
       1, 7, 9},  // in a value
      {"# a\ndoor: \xC3\xA9\xC2\xA0"
       "b > c\n",
       1, 7, 8},  // U+00A0 after a letter
  };
  for (const Case& c : cases) {
    loader::MemoryFileSystem disk;
    add_story(disk);
    Client client(disk);
    client.open("/story/hall.pvd", c.text);
    const auto list = client.diagnostics("/story/hall.pvd");
    // An ASSERT leaves the test at once, which keeps the lines below from dereferencing an empty
    // optional or indexing an empty list.
    ASSERT_TRUE(list) << c.text;
    ASSERT_FALSE(list->empty()) << c.text;
    const json& range = (*list)[0]["range"];
    EXPECT_EQ(range["start"], (json{{"line", c.line}, {"character", c.start}})) << c.text;
    EXPECT_EQ(range["end"], (json{{"line", c.line}, {"character", c.end}})) << c.text;
  }
}

TEST(Server, AnUnsavedEditIsCheckedAndItsFixClearsTheDiagnostic) {
  loader::MemoryFileSystem disk;
  add_story(disk);
  Client client(disk);
  // The second event undoes the first, so play can go on for ever and the exploration has no stuck
  // state to report in this file. The checks below that hall.pvd shows nothing depend on that.
  const std::string hall =
      "# open the door\ndoor: closed > open\n\n# close it\ndoor: open > closed\n";
  client.open("/story/hall.pvd", hall);
  // The story loads: nothing but hints for what nothing uses.
  ASSERT_TRUE(client.diagnostics("/story/story.aspects"));
  const json unused = *client.diagnostics("/story/story.aspects");
  ASSERT_EQ(unused.size(), 1U);
  EXPECT_EQ(unused[0]["code"], std::string(lint::code(lint::CodeId::UnusedAspect).code));
  EXPECT_EQ(unused[0]["tags"], json::array({1}));
  EXPECT_EQ(unused[0]["range"]["start"]["line"], 2);
  // Only the name is marked, not its value: "unused" fills characters 0 to 5 of the third line, so
  // the end is 6.
  EXPECT_EQ(unused[0]["range"]["end"]["character"], 6);
  // Nothing was ever published for this file, rather than an empty list.
  EXPECT_FALSE(client.diagnostics("/story/hall.pvd"));

  // A name broken after a character beyond the BMP: the range counts it as two.
  client.change("/story/hall.pvd", "# open the door\ndoor: \xF0\x9D\x94\xB8pen!\n");
  const auto broken = client.diagnostics("/story/hall.pvd");
  ASSERT_TRUE(broken);
  ASSERT_EQ(broken->size(), 1U);
  const json& d = (*broken)[0];
  EXPECT_EQ(d["severity"], 1);
  // "door: " fills 0 to 5, the character beyond the BMP 6 and 7, and "pen" 8 to 10, so '!' stands
  // at 11. Counting code points would give 10, counting UTF-8 bytes 13.
  EXPECT_EQ(d["range"]["start"], (json{{"line", 1}, {"character", 11}}));
  EXPECT_EQ(d["range"]["end"], (json{{"line", 1}, {"character", 12}}));
  EXPECT_NE(d["message"].get<std::string>().find("Invalid character '!'"), std::string::npos);

  // Every error at once, each at its place, with its code and hint.
  client.change("/story/hall.pvd", "# a\ndoor: op(en\n# b\ndoor: open\n# c\nlamp: o;n > off > x\n");
  const auto both = client.diagnostics("/story/hall.pvd");
  ASSERT_TRUE(both);
  // The lamp line breaks two rules, with ';' in a name and a second '>', yet it is expected to
  // give one diagnostic; the other belongs to "op(en".
  ASSERT_EQ(both->size(), 2U) << both->dump();
  EXPECT_EQ((*both)[0]["range"]["start"]["line"], 1);
  EXPECT_EQ((*both)[1]["range"]["start"]["line"], 5);
  EXPECT_TRUE((*both)[0]["code"].is_string());

  client.change("/story/hall.pvd", hall);
  // The mended file must get an empty list, not silence: an editor goes on showing the last list
  // it was sent. An empty optional would fail this comparison.
  EXPECT_EQ(client.diagnostics("/story/hall.pvd"), json::array());
}

// Two servers, one for each way of putting off the reading: until the save, and until a set time
// after the edit.
TEST(Server, EditsWaitForTheDebounceAndOnSaveWaitsForTheSave) {
  loader::MemoryFileSystem disk;
  add_story(disk);
  Client client(disk, {{"plotweave", {{"check", "onSave"}}}});
  client.open("/story/hall.pvd", "# a\ndoor: closed > open\n# b\ndoor: open > closed\n");
  client.change("/story/hall.pvd", "# a\ndoor: open!\n");
  // change() has already flushed, so this shows that with "onSave" even a flush does not read an
  // unsaved edit.
  EXPECT_FALSE(client.diagnostics("/story/hall.pvd"));
  // The notification carries no text, and the disk still holds the valid story, so the error found
  // after it can only come from the buffer.
  client.notify("textDocument/didSave",
                {{"textDocument", {{"uri", diagnostics::uri_from_path("/story/hall.pvd")}}}});
  client.server().flush();
  ASSERT_TRUE(client.diagnostics("/story/hall.pvd"));
  EXPECT_EQ(client.diagnostics("/story/hall.pvd")->size(), 1U);

  loader::MemoryFileSystem disk2;
  add_story(disk2);
  Client typing(disk2, {{"debounce", 50}});
  typing.open("/story/hall.pvd", "# a\ndoor: closed > open\n# b\ndoor: open > closed\n");
  // The clock is passed in, so the test needs no sleep. It is read before the edit arrives: at
  // `start` the 50 ms cannot be over, and 200 ms later they are, as long as handling the edit
  // takes less than 150 ms.
  const auto start = Server::Clock::now();
  // Sent with notify() because change() would flush and so skip the wait under test.
  typing.notify(
      "textDocument/didChange",
      {{"textDocument", {{"uri", diagnostics::uri_from_path("/story/hall.pvd")}, {"version", 2}}},
       {"contentChanges", {{{"text", "# a\ndoor: open!\n"}}}}});
  (void)typing.server().run_due(start);
  EXPECT_FALSE(typing.diagnostics("/story/hall.pvd"));
  (void)typing.server().run_due(start + std::chrono::milliseconds(200));
  // No flush came before this, so the error was published by the reading alone, without waiting
  // for the analysis.
  ASSERT_TRUE(typing.diagnostics("/story/hall.pvd"));
}

TEST(Server, CompletionOffersNamesOfTheLastStoryThatLoadedAndTheBuffers) {
  loader::MemoryFileSystem disk;
  add_story(disk);
  Client client(disk);
  client.open("/story/hall.pvd", "# a\ndoor: open\n");
  // The story breaks; a new name typed in the buffer is offered too.
  client.change("/story/hall.pvd", "# a\ndoor: open & candle: lit\n# b\ndoor: \n(");
  const json values = client.request("textDocument/completion", client.at("/story/hall.pvd", 3, 6));
  std::vector<std::string> labels;
  for (const json& item : values["items"]) labels.push_back(item["label"]);
  // The cursor stands after "door: ", so values of that aspect are offered, in alphabetical order.
  // "ajar" comes from the cellar and "closed" from the aspect file; neither is in the broken
  // buffer.
  EXPECT_EQ(labels, (std::vector<std::string>{"ajar", "closed", "open"}));
  const json aspects =
      client.request("textDocument/completion", client.at("/story/hall.pvd", 4, 1));
  labels.clear();
  for (const json& item : aspects["items"]) labels.push_back(item["label"]);
  // After the lone "(" aspects are offered. "candle" exists just in this buffer, which does not
  // load; the others are known from the story that did.
  EXPECT_EQ(labels, (std::vector<std::string>{"candle", "door", "lamp", "unused"}));
  // Nothing is offered in a header.
  EXPECT_TRUE(client.request("textDocument/completion", client.at("/story/hall.pvd", 0, 2))["items"]
                  .empty());
}

// Positions are taken inside a word, not at its start. In "lamp: on & door: open > ajar", "door"
// covers 11 to 14 and "open" 17 to 20, so 12 and 19 fall within them.
TEST(Server, DefinitionReferencesAndHover) {
  loader::MemoryFileSystem disk;
  add_story(disk);
  Client client(disk);
  client.open("/story/cellar/stairs.pvd", "# down\nlamp: on & door: open > ajar\n");
  // "open" in stairs.pvd: first written in hall.pvd, line 2.
  const json definition =
      client.request("textDocument/definition", client.at("/story/cellar/stairs.pvd", 1, 19));
  EXPECT_EQ(definition["uri"], diagnostics::uri_from_path("/story/hall.pvd"));
  // In hall.pvd's "door: closed > open", "closed" fills 6 to 11, so "open" starts at 15.
  EXPECT_EQ(definition["range"]["start"], (json{{"line", 1}, {"character", 15}}));
  // "door": declared in the aspect file.
  const json door =
      client.request("textDocument/definition", client.at("/story/cellar/stairs.pvd", 1, 12));
  EXPECT_EQ(door["uri"], diagnostics::uri_from_path("/story/story.aspects"));

  const json references = client.request(
      "textDocument/references",
      {{"textDocument", {{"uri", diagnostics::uri_from_path("/story/cellar/stairs.pvd")}}},
       {"position", {{"line", 1}, {"character", 12}}},
       {"context", {{"includeDeclaration", true}}}});
  EXPECT_EQ(references.size(), 4U);  // the aspect file, twice in hall.pvd, here

  const json hover =
      client.request("textDocument/hover", client.at("/story/cellar/stairs.pvd", 1, 12));
  const std::string text = hover["contents"]["value"];
  EXPECT_NE(text.find("default `closed`"), std::string::npos) << text;
  // Both sides of a change count: "open" is required where the lamp is lit and in the cellar,
  // where "open > ajar" starts from it, and it is set once, by "closed > open".
  EXPECT_NE(text.find("`open`: required by 2 events, set by 1 event"), std::string::npos) << text;
  const json header =
      client.request("textDocument/hover", client.at("/story/cellar/stairs.pvd", 0, 3));
  // The title is the path to the event: folder, file without its extension, then header.
  EXPECT_NE(header["contents"]["value"].get<std::string>().find("cellar \u25B6 stairs \u25B6 down"),
            std::string::npos);
}

// The rename starts in an open buffer but must also reach files that are not open: the aspect file
// and stairs.pvd, one entry each beside hall.pvd.
TEST(Server, RenameEditsEveryFileAndRefusesBadNamesAndCollisions) {
  loader::MemoryFileSystem disk;
  add_story(disk);
  Client client(disk);
  client.open("/story/hall.pvd", "# open the door\ndoor: closed > open\n");
  const json edit =
      client.request("textDocument/rename",
                     {{"textDocument", {{"uri", diagnostics::uri_from_path("/story/hall.pvd")}}},
                      {"position", {{"line", 1}, {"character", 1}}},
                      {"newName", "gate"}});
  ASSERT_TRUE(edit.contains("changes"));
  EXPECT_EQ(edit["changes"].size(), 3U);
  EXPECT_EQ(edit["changes"][diagnostics::uri_from_path("/story/story.aspects")][0]["newText"],
            "gate");
  EXPECT_EQ(edit["changes"][diagnostics::uri_from_path("/story/cellar/stairs.pvd")][0]["range"]
                ["start"]["character"],
            11);

  // In turn: a name holding the separator ':', one with a space at its end, an empty one, and one
  // that another aspect already has.
  for (const char* bad : {"ga:te", "gate ", "", "lamp"}) {
    client.request("textDocument/rename",
                   {{"textDocument", {{"uri", diagnostics::uri_from_path("/story/hall.pvd")}}},
                    {"position", {{"line", 1}, {"character", 1}}},
                    {"newName", bad}});
    EXPECT_TRUE(client.last_response().contains("error")) << bad;
  }
  // A value colliding with another value of its aspect.
  client.request("textDocument/rename",
                 {{"textDocument", {{"uri", diagnostics::uri_from_path("/story/hall.pvd")}}},
                  {"position", {{"line", 1}, {"character", 16}}},
                  {"newName", "ajar"}});
  // Character 16 lies in "open", and "door" already takes the value "ajar" in the cellar;
  // accepting the name would merge two values into one.
  EXPECT_TRUE(client.last_response().contains("error"));
}

// In this buffer a blank line within an event starts another way, so "the lamp" has two. "light"
// has a child but no lines of its own, and "key: found" needs a value that nothing sets.
TEST(Server, OutlineWorkspaceSymbolsAndCodeLenses) {
  loader::MemoryFileSystem disk;
  add_story(disk);
  Client client(disk);
  client.open("/story/hall.pvd",
              "# open the door\ndoor: closed > open\n\n# light\n## the lamp\nlamp: off > on & "
              "door: open\n\n"
              "lamp: on > off\n# vault\nkey: found\n");
  const json outline =
      client.request("textDocument/documentSymbol",
                     {{"textDocument", {{"uri", diagnostics::uri_from_path("/story/hall.pvd")}}}});
  ASSERT_EQ(outline.size(), 3U);
  EXPECT_EQ(outline[0]["name"], "open the door");
  EXPECT_EQ(outline[1]["name"], "light");
  ASSERT_EQ(outline[1]["children"].size(), 1U);
  EXPECT_EQ(outline[1]["children"][0]["name"], "the lamp");
  // One step, because the first way needs the door open and it starts closed.
  EXPECT_EQ(outline[1]["children"][0]["detail"], "2 ways \u00B7 reachable in 1 step");
  EXPECT_EQ(outline[1]["range"]["end"]["line"], 8);

  const json symbols = client.request("workspace/symbol", {{"query", "LAMP"}});
  // The case of the query is ignored, and it is matched against titles, not contents: the cellar's
  // event mentions the lamp but is not listed.
  ASSERT_EQ(symbols.size(), 1U);
  EXPECT_EQ(symbols[0]["name"], "hall \u25B6 light \u25B6 the lamp");

  // This can be answered at once because open() has flushed, so the exploration the lenses need is
  // already there.
  const json lenses =
      client.request("textDocument/codeLens",
                     {{"textDocument", {{"uri", diagnostics::uri_from_path("/story/hall.pvd")}}}});
  ASSERT_EQ(lenses.size(), 3U);
  EXPECT_EQ(lenses[0]["command"]["title"], "1 way \u00B7 possible at the start");
  EXPECT_EQ(lenses[1]["range"]["start"]["line"], 4);
  EXPECT_EQ(lenses[2]["command"]["title"], "never possible: needs key: found");

  // The exploration's findings are warnings at the header and at the mention.
  const auto warnings = client.diagnostics("/story/hall.pvd");
  ASSERT_TRUE(warnings);
  // Keeps one diagnostic per code, the last one, which is enough to look up the two findings by
  // name.
  std::map<std::string, json> by_code;
  for (const json& d : *warnings) by_code[d["code"]] = d;
  ASSERT_TRUE(by_code.contains("never-possible")) << warnings->dump();
  EXPECT_EQ(by_code["never-possible"]["severity"], 2);
  EXPECT_EQ(by_code["never-possible"]["range"]["start"], (json{{"line", 8}, {"character", 2}}));
  ASSERT_TRUE(by_code.contains("never-holds"));
  // The mark is on the value: "key: " fills 0 to 4, so "found" starts at 5.
  EXPECT_EQ(by_code["never-holds"]["range"]["start"], (json{{"line", 9}, {"character", 5}}));
  const json hover = client.request("textDocument/hover", client.at("/story/hall.pvd", 8, 3));
  EXPECT_NE(hover["contents"]["value"].get<std::string>().find(
                "it needs key: found, which nothing brings about"),
            std::string::npos);
}

// An edit reads the one file it changed: no file on disk is opened again,
// neither by the reading nor by the analysis after it.
TEST(Server, AnEditReadsOnlyTheFileThatChanged) {
  loader::MemoryFileSystem disk;
  add_story(disk);
  disk.add_file("/story/cellar/vault.pvd", "# open\nkey: found > used\n");
  Client client(disk);
  client.open("/story/hall.pvd", "# a\ndoor: closed > open\n");
  const std::vector<std::string> on_disk = {"/story/story.aspects", "/story/cellar/stairs.pvd",
                                            "/story/cellar/vault.pvd"};
  std::vector<std::size_t> opens;
  for (const std::string& path : on_disk) opens.push_back(disk.open_count(path));
  // Guards the comparison further down: had a path never been opened, its count would stay equal
  // at zero and prove nothing.
  for (const std::string& path : on_disk) EXPECT_GE(disk.open_count(path), 1U) << path;
  // Alternates between a broken and a valid text, so both failed and successful readings are
  // covered; the last round, i = 3, leaves the valid one.
  for (int i = 0; i < 4; ++i) {
    client.change("/story/hall.pvd",
                  i % 2 == 0 ? "# a\ndoor: op!en\n" : "# a\ndoor: closed > open\n");
  }
  for (std::size_t f = 0; f < on_disk.size(); ++f) {
    EXPECT_EQ(disk.open_count(on_disk[f]), opens[f]) << on_disk[f];
  }
  // And what the edits did is shown: the error is gone again.
  const auto shown = client.diagnostics("/story/hall.pvd");
  ASSERT_TRUE(shown);
  // Findings of the exploration may remain, so the test excludes errors (severity 1) and does not
  // ask for an empty list.
  for (const json& d : *shown) EXPECT_NE(d["severity"], 1) << d;
}

// What the new author met: an aspect named twice in one way is shown on the
// line that names it again; a value goes to its declaration (the aspect
// file's default, else its first mention in the walk's order, not where it
// is asked from).
TEST(Server, ErrorsAndDeclarationsWhereTheAuthorLooks) {
  loader::MemoryFileSystem disk;
  add_story(disk);
  Client client(disk);
  client.open("/story/hall.pvd", "# a\nlamp: on\ndoor: open\ndoor: closed > open\n");
  const auto twice = client.diagnostics("/story/hall.pvd");
  ASSERT_TRUE(twice);
  ASSERT_EQ(twice->size(), 1U) << twice->dump();
  EXPECT_EQ((*twice)[0]["range"]["start"]["line"], 3);

  client.change("/story/hall.pvd", "# a\ndoor: closed > open\n");
  // "closed": the aspect file's default. "ajar": first in the cellar, also
  // here further down.
  const json closed = client.request("textDocument/definition", client.at("/story/hall.pvd", 1, 8));
  EXPECT_EQ(closed["uri"], diagnostics::uri_from_path("/story/story.aspects"));
  EXPECT_EQ(closed["range"]["start"], (json{{"line", 0}, {"character", 6}}));
  client.open("/story/cellar/stairs.pvd",
              "# down\nlamp: on & door: open > ajar\n# up\ndoor: ajar\n");
  const json ajar =
      client.request("textDocument/definition", client.at("/story/cellar/stairs.pvd", 3, 7));
  EXPECT_EQ(ajar["uri"], diagnostics::uri_from_path("/story/cellar/stairs.pvd"));
  EXPECT_EQ(ajar["range"]["start"], (json{{"line", 1}, {"character", 24}}));
}

// A request for a position is answered while the analysis runs: a code lens
// asked first waits for the exploration, a definition asked after it does
// not.
TEST(Server, PositionsAreAnsweredBeforeTheExplorationEnds) {
  loader::MemoryFileSystem disk;
  std::string aspects;
  std::string story;
  // Eighteen independent switches give 2^18 = 262144 states, below the searchStates of 1000000, so
  // the search is long without being cut short.
  for (int i = 0; i < 18; ++i) {
    aspects += "s" + std::to_string(i) + ": off\n";
    story += "# flip " + std::to_string(i) + "\ns" + std::to_string(i) + ": off > on\n";
  }
  disk.add_file("/story/story.aspects", aspects);
  disk.add_file("/story/switches.pvd", story);
  std::vector<json> sent;
  // A bare Server, because Client::request() fails when no answer is there on return, as is
  // expected of the code lens here. No wake callback is given either; the flush below brings the
  // result in.
  Server server(disk, [&](std::string_view body) { sent.push_back(json::parse(body)); });
  const auto receive = [&](const json& message) { server.receive(message.dump()); };
  receive({{"jsonrpc", "2.0"},
           {"id", 1},
           {"method", "initialize"},
           {"params",
            {{"rootUri", diagnostics::uri_from_path("/story")},
             {"initializationOptions", {{"searchStates", 1000000}, {"analysisDelay", 0}}}}}});
  const std::string uri = diagnostics::uri_from_path("/story/switches.pvd");
  receive({{"jsonrpc", "2.0"},
           {"method", "textDocument/didOpen"},
           {"params", {{"textDocument", {{"uri", uri}, {"version", 1}, {"text", story}}}}}});
  static_cast<void>(server.run_due(Server::Clock::now()));  // the analysis starts
  receive({{"jsonrpc", "2.0"},
           {"id", 2},
           {"method", "textDocument/codeLens"},
           {"params", {{"textDocument", {{"uri", uri}}}}}});
  receive({{"jsonrpc", "2.0"},
           {"id", 3},
           {"method", "textDocument/definition"},
           {"params",
            {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 1}, {"character", 1}}}}}});
  server.flush();
  // Collects the ids in the order the answers were sent. The lens was asked second but must come
  // last, after the definition asked behind it.
  std::vector<int> answered;
  for (const json& message : sent) {
    if (message.contains("id") && message.contains("result")) answered.push_back(message["id"]);
  }
  EXPECT_EQ(answered, (std::vector<int>{1, 3, 2}));
}

// A lens the author can read: what the search proved, and where it stopped.
TEST(Server, LensesSayWhatTheSearchProvedAndWhereItStopped) {
  loader::MemoryFileSystem disk;
  disk.add_file("/story/story.aspects", "door: shut\n");
  disk.add_file("/story/hall.pvd", "# open\ndoor: shut > open\n\n# go in\ndoor: open\n");
  const loader::Story story = *loader::load_story(disk, "/story", "/story/story.aspects", 1);
  // This limit governs the search itself. The words quote the SearchBudget passed to
  // event_words(), which is why 200000 appears below and not 100.
  explore::ExploreOptions options;
  options.max_states = 100;
  explore::Exploration exploration = explore::explore_story(explore::compact_story(story), options);
  ASSERT_EQ(exploration.events.size(), 2U);
  EXPECT_EQ(event_words(story, &exploration, {}, 1, {}).lens, "1 way \u00B7 reachable in 1 step");
  // The result is altered by hand here and below, so each wording can be checked without a story
  // large enough to exhaust a real search.
  exploration.events[1].at.shortest = false;
  EXPECT_EQ(event_words(story, &exploration, {}, 1, {}).lens,
            "1 way \u00B7 reachable in 1 step (perhaps fewer)");
  // What the search did not decide says where it stopped.
  exploration.events[1].verdict = explore::Verdict::Unknown;
  SearchBudget budget;
  budget.max_states = 200000;
  // The first event keeps its verdict, so the budget is not mentioned for it.
  EXPECT_EQ(event_words(story, &exploration, budget, 0, {}).lens,
            "1 way \u00B7 possible at the start");
  EXPECT_EQ(event_words(story, &exploration, budget, 1, {}).lens,
            "1 way \u00B7 unknown: the search stopped at the server's budget of 200000 states");
  // This flag decides which limit the text names: the time limit when it is set, the number of
  // states otherwise.
  exploration.search.timed_out = true;
  budget.time_limit = std::chrono::milliseconds(1500);
  EXPECT_EQ(event_words(story, &exploration, budget, 1, {}).lens,
            "1 way \u00B7 unknown: the search stopped at the server's time limit of 1500 ms");
  // Without an exploration just the number of ways is known, and the text makes no claim about
  // reachability.
  EXPECT_EQ(event_words(story, nullptr, budget, 1, {}).lens, "1 way");
}

// Goals and endings as the settings give them: the stuck states where no
// ending holds are dead ends, reported apart; a goal brings its verdict, soft
// locks and points of no return; an ending that names nothing is left out
// with the reason in the editor's log; a change of the settings is followed.
TEST(Server, GoalsAndEndingsFromTheSettings) {
  loader::MemoryFileSystem disk;
  disk.add_file("/story/story.aspects", "crew: aboard\nboat: moored\n");
  // Sinking leaves the crew drowned, a stuck state with no ending; waiting leaves them stranded,
  // which is an ending but misses the goal. Both therefore bring a soft lock and a point of no
  // return, and sinking alone a dead end.
  const std::string sea =
      "# sink the boat\nboat: moored > sunk & crew: aboard > drowned\n\n"
      "# row away\nboat: moored > gone & crew: aboard > escaped\n\n"
      "# wait\ncrew: aboard > stranded & boat: moored\n\n"
      "# celebrate\ncrew: escaped > merry\n";
  disk.add_file("/story/sea.pvd", sea);
  Client client(disk, {{"plotweave",
                        {{"goals", {"crew: escaped"}},
                         {"endings", {"crew: escaped", "crew: stranded", "crew: Escaped"}}}}});
  client.open("/story/sea.pvd", sea);
  // Code and first line of each diagnostic.
  const auto shown = [&] {
    // A multimap, since one code can occur on several lines: "soft-lock" is expected at 0 and at
    // 6.
    std::multimap<std::string, int> found;
    // value_or() returns its own copy, which the loop keeps alive; looping over the dereferenced
    // temporary optional could leave a dangling reference.
    for (const json& d : client.diagnostics("/story/sea.pvd").value_or(json::array())) {
      found.emplace(d["code"], d["range"]["start"]["line"]);
    }
    return found;
  };
  const auto lens = [&](std::size_t header) {
    const json lenses =
        client.request("textDocument/codeLens",
                       {{"textDocument", {{"uri", diagnostics::uri_from_path("/story/sea.pvd")}}}});
    return lenses.at(header)["command"]["title"].get<std::string>();
  };
  EXPECT_EQ(shown(), (std::multimap<std::string, int>{{"dead-end", 0},
                                                      {"goal-reachable", 4},
                                                      {"never-holds", 10},
                                                      {"never-possible", 9},
                                                      {"point-of-no-return", 0},
                                                      {"point-of-no-return", 6},
                                                      {"soft-lock", 0},
                                                      {"soft-lock", 6}}))
      << client.diagnostics("/story/sea.pvd")->dump(1);
  // Play stops at an ending, and "crew: escaped" is one, so the celebration that needs it can
  // never follow.
  EXPECT_EQ(lens(3), "never possible: no reachable state allows it");
  std::vector<std::string> told;
  for (const json& message : client.sent()) {
    if (message.value("method", "") == "window/logMessage")
      told.push_back(message["params"]["message"]);
  }
  // Names are matched by case, so "Escaped" finds nothing and the nearest name is suggested. The
  // exact list also shows that the two good endings caused no message.
  EXPECT_EQ(told, (std::vector<std::string>{
                      "ending \"crew: Escaped\" names nothing in the story; nearest: crew: "
                      "escaped: the ending is left out"}));

  // Without them, every end of play is a stuck state, and the celebration follows the escape.
  client.notify("workspace/didChangeConfiguration",
                {{"settings", {{"plotweave", {{"goals", json::array()}, {"endings", nullptr}}}}}});
  // No text has changed; the new settings alone must bring a fresh analysis, which the flush waits
  // for.
  client.server().flush();
  EXPECT_EQ(shown(), (std::multimap<std::string, int>{
                         {"stuck-state", 0}, {"stuck-state", 6}, {"stuck-state", 9}}))
      << client.diagnostics("/story/sea.pvd")->dump(1);
  EXPECT_EQ(lens(3), "1 way \u00B7 reachable in 1 step");
}

// The search keeps to what memory allows for the story, however many states
// the setting asks for.
TEST(Server, TheSearchBudgetKeepsToMemory) {
  loader::MemoryFileSystem disk;
  disk.add_file("/story.pvd", "a: x\nb: y\n# flip\na: x > z\n");
  const loader::Story story = *loader::load_story(disk, "/story.pvd", std::nullopt, 1);
  const explore::CompactStory compact = explore::compact_story(story);
  const SearchBudget few = search_budget(compact, 1000);
  EXPECT_EQ(few.max_states, 1000U);
  EXPECT_FALSE(few.refused);
  // The second number is the largest std::uint64_t, for which an unchecked multiplication by a
  // size per state would wrap round to something small.
  for (const std::uint64_t wanted : {std::uint64_t{4294967295}, ~std::uint64_t{0}}) {
    const SearchBudget all = search_budget(compact, wanted);
    ASSERT_TRUE(all.refused) << wanted;
    // rfind() with position 0 can match only at the start, so this asks whether the reason begins
    // with the setting and the refused number.
    EXPECT_EQ(all.refused->rfind("searchStates " + std::to_string(wanted), 0), 0U) << *all.refused;
    // The setting's default in its place, not a larger one.
    EXPECT_EQ(all.max_states, Settings{}.search_states) << wanted;
    // Pins the number itself, so changing the default in Settings fails here even though the line
    // above would still hold.
    EXPECT_EQ(all.max_states, 200'000U) << wanted;
  }
}

}  // namespace
}  // namespace plotweave::lsp
