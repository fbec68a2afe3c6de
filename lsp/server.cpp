// The language server's messages, settings, buffers and timing.
#include "lsp/server.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <exception>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/utf8.h"
#include "support/display_text.h"
#include "support/output_buffer.h"
#include "support/version.h"
#include "lsp/text_position.h"
#include "lsp/uri.h"

namespace plotweave::lsp {

using nlohmann::json;

namespace {

// The protocol's error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
// The answer to every request except "initialize" until that one has come.
constexpr int kServerNotInitialized = -32002;
constexpr int kRequestFailed = -32803;

constexpr std::size_t kMaxWorkspaceSymbols = 2000;

// Thrown to answer a request with a given error code. It does not derive from std::exception, so
// the catch clauses in Server would let it through: throw it only in code that runs under
// Impl::handle, which turns it into a response.
struct RequestError {
  int code;
  std::string message;
};

// An open buffer as the editor last sent it. With checking on save, `text` can be ahead of the
// overlay, which then still holds the text last opened or saved.
struct Document {
  std::string path;
  std::int64_t version = 0;
  std::string text;
};

}  // namespace

// A message goes from receive() through handle() to request(), which returns a result, or
// notification(), which mostly records a change and queues a check. run_due() later runs the
// queued checks and analyses, and publish() sends what they found. A request does not wait for
// that: settle() brings its workspace up to date first. The workspaces are owned by workspaces_;
// the queues and maps beside it hold plain pointers, so whoever removes a workspace must clear
// them too.
class Server::Impl {
 public:
  Impl(const loader::FileSystem& disk, Send send, Stamp stamp)
      : overlay_(disk), send_(std::move(send)), stamp_(std::move(stamp)) {}

  void receive(std::string_view body, Clock::time_point now);
  void refuse(FrameError error) {
    // The id of an unreadable message cannot be known, so the error goes out with a null id.
    respond_error(nullptr, kParseError, fmt::format("Unreadable message: {}", to_string(error)));
  }
  Clock::time_point run_due(Clock::time_point now);
  void flush() {
    // Runs everything queued, whatever its due time. Checks go first because each one queues an
    // analysis, which the second loop then runs. The loops walk the queues themselves, so check()
    // must not touch pending_, nor analyze() analyses_.
    for (auto& [workspace, due] : pending_) check(*workspace);
    pending_.clear();
    for (auto& [workspace, due] : analyses_) analyze(*workspace);
    analyses_.clear();
  }

  // A message for the author in the editor's log; never throws.
  void tell(const char* text) noexcept {
    // This is called from the catch clauses of Server, where a second exception would end the
    // process; when memory has run out, building this message may fail as well.
    try {
      send(json{{"jsonrpc", "2.0"},
                {"method", "window/logMessage"},
                {"params", {{"type", 1}, {"message", text}}}});
    } catch (...) {
      // Nothing more can be said.
    }
  }

  bool exited_ = false;
  bool shutdown_ = false;
  Settings settings_;
  std::vector<std::unique_ptr<Workspace>> workspaces_;

 private:
  void handle(const json& message, Clock::time_point now);
  json request(const std::string& method, const json& params);
  void notification(const std::string& method, const json& params, Clock::time_point now);
  json initialize(const json& params);
  void apply_settings(const json& settings);

  void respond(const json& id, json result) {
    send(json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
  }
  void respond_error(const json& id, int code, const std::string& message) {
    send(json{{"jsonrpc", "2.0"},
              {"id", id},
              {"error", {{"code", code}, {"message", support::display_text(message)}}}});
  }
  void send(const json& message) {
    // Text from files or the editor may hold bytes that are not valid UTF-8. By default dump()
    // throws on them; with `replace` it writes the replacement character, and the message still
    // goes out.
    send_(message.dump(-1, ' ', false, json::error_handler_t::replace));
  }

  // The workspace that holds `path`: the deepest folder it lies below, else
  // a story of that one file.
  Workspace* workspace_of(std::string_view path, bool create);
  void schedule(Workspace& workspace, Clock::time_point due) {
    const auto it = std::find_if(pending_.begin(), pending_.end(),
                                 [&](const auto& p) { return p.first == &workspace; });
    if (it == pending_.end()) {
      pending_.emplace_back(&workspace, due);
    } else {
      // The later time wins, so a repeated call can put a waiting check off but never bring it
      // forward: with one due at 500, asking for 300 leaves it at 500 and asking for 700 moves it
      // to 700.
      it->second = std::max(it->second, due);
    }
  }
  void schedule_all(Clock::time_point due) {
    for (auto& workspace : workspaces_) schedule(*workspace, due);
  }
  // Runs the pending check of `workspace`, if there is one, before a request
  // about it; with `analysis`, its analysis too.
  void settle(Workspace& workspace, bool analysis = false) {
    // Due times do not matter here: the answer must reflect the latest edit the overlay holds, so
    // a waiting check runs now and leaves the queue, or run_due() would repeat it. A workspace
    // that was never checked gets its first check here.
    const auto it = std::find_if(pending_.begin(), pending_.end(),
                                 [&](const auto& p) { return p.first == &workspace; });
    if (it != pending_.end()) {
      pending_.erase(it);
      check(workspace);
    } else if (!workspace.checked()) {
      check(workspace);
    }
    if (analysis && !workspace.analyzed()) {
      // This has to come after the check above, which queues an analysis of its own; the entry is
      // removed because the analysis runs right away.
      std::erase_if(analyses_, [&](const auto& p) { return p.first == &workspace; });
      analyze(workspace);
    }
  }
  void check(Workspace& workspace);
  void analyze(Workspace& workspace);
  void publish(Workspace& workspace);
  // An edit's check: at once when the server has been idle for the debounce
  // (the first edit of a burst), else when the burst has paused that long.
  void schedule_edit(Workspace& workspace, Clock::time_point now) {
    const auto debounce = std::chrono::milliseconds(settings_.debounce_ms);
    const auto pending = std::find_if(pending_.begin(), pending_.end(),
                                      [&](const auto& p) { return p.first == &workspace; });
    const auto last = last_check_.find(&workspace);
    // With a debounce of 200 ms and the last check ended at 0, an edit at 1000 is checked at once.
    // If that check ends at 1010, an edit at 1100 comes only 90 ms later and is due at 1300;
    // another at 1250 moves it to 1450. The first edit thus gets a quick answer, and the rest of
    // the burst shares one check.
    const bool idle = pending == pending_.end() &&
                      (last == last_check_.end() || now - last->second >= debounce);
    if (idle) {
      schedule(workspace, now);
    } else if (pending != pending_.end()) {
      pending->second = now + debounce;
    } else {
      schedule(workspace, now + debounce);
    }
  }
  std::string signature(const Workspace& workspace) const;

  // The document and workspace of a request's textDocument, settled.
  struct Target {
    Workspace* workspace;
    std::string path;
  };
  // A request never creates a workspace: for a path that none owns, `workspace` is null and the
  // caller picks the empty answer for its method. A URI that is not a file's is an error instead.
  // With `analysis`, the analysis is also brought up to date before returning.
  Target target_of(const json& params, bool analysis = false) {
    const std::string uri = params.at("textDocument").at("uri").get<std::string>();
    auto path = path_from_uri(uri);
    if (!path) throw RequestError{kInvalidParams, "Not a file URI: " + uri};
    Workspace* workspace = workspace_of(*path, false);
    if (workspace != nullptr) settle(*workspace, analysis);
    return Target{workspace, *path};
  }

  // What checks read: the disk with buffers laid over it. It is keyed by path, while documents_ is
  // keyed by the URI the editor uses, so a change to a buffer has to reach both.
  OverlayFileSystem overlay_;
  Send send_;
  Stamp stamp_;
  bool initialized_ = false;
  std::map<std::string, Document> documents_;  // by URI
  // At most one entry for each workspace: schedule() looks for an existing one before it adds.
  std::vector<std::pair<Workspace*, Clock::time_point>> pending_;   // checks
  std::vector<std::pair<Workspace*, Clock::time_point>> analyses_;  // analyses, when idle
  std::map<const Workspace*, Clock::time_point> last_check_;      // when each check ended
  // The state of each workspace's watched files on disk as of its last check, which run_due()
  // compares with the present one. It is filled only when there is a stamp_.
  std::map<const Workspace*, std::string> signatures_;
  Clock::time_point next_poll_{};
};

void Server::Impl::receive(std::string_view body, Clock::time_point now) {
  json message;
  try {
    message = json::parse(body);
  } catch (const json::exception& error) {
    respond_error(nullptr, kParseError, fmt::format("Invalid JSON: {}", error.what()));
    return;
  }
  if (message.is_array()) {
    // Batches are not part of this protocol.
    respond_error(nullptr, kInvalidRequest, "Batches are not supported");
    return;
  }
  handle(message, now);
}

void Server::Impl::handle(const json& message, Clock::time_point now) {
  // The id stays null until a valid one has been read, so an error raised before that is answered
  // with a null id, as JSON-RPC asks.
  json id = nullptr;
  bool is_request = false;
  try {
    if (!message.is_object()) throw RequestError{kInvalidRequest, "A message must be an object"};
    if (message.contains("id")) {
      id = message["id"];
      if (!id.is_number_integer() && !id.is_string()) {
        id = nullptr;
        throw RequestError{kInvalidRequest, "A request's id must be a number or a string"};
      }
      is_request = message.contains("method");
      // The server sends only notifications, so it waits for no response and can drop this one.
      if (!is_request) return;  // a response to a request of ours
    }
    if (!message.contains("method") || !message["method"].is_string()) {
      throw RequestError{kInvalidRequest, "A message needs a method"};
    }
    const std::string method = message["method"].get<std::string>();
    // Missing params become an empty object, so a handler's at() fails with a json exception that
    // names the missing key, and that is answered as invalid params.
    const json params = message.contains("params") ? message["params"] : json::object();
    if (is_request) {
      respond(id, request(method, params));
    } else {
      notification(method, params, now);
    }
  } catch (const RequestError& error) {
    // A notification gets no answer, even when it fails. The exception is a message too malformed
    // to tell what it was, such as an object with neither id nor method: its kInvalidRequest goes
    // out with a null id.
    if (is_request || id.is_null()) {
      if (is_request || error.code == kInvalidRequest) respond_error(id, error.code, error.message);
    }
  } catch (const json::exception& error) {
    // Mostly a missing key or a value of the wrong type met in a handler. This clause and the one
    // for bad_alloc must stand before std::exception, which is a base of both and would catch them
    // first.
    if (is_request) respond_error(id, kInvalidParams, fmt::format("Invalid params: {}", error.what()));
  } catch (const std::bad_alloc&) {
    if (is_request) respond_error(id, kInternalError, "Out of memory");
  } catch (const std::exception& error) {
    if (is_request) respond_error(id, kInternalError, error.what());
  }
}

json Server::Impl::request(const std::string& method, const json& params) {
  // Handled before the two state checks, since it is the request that makes the server
  // initialized; initialize() itself refuses a second call.
  if (method == "initialize") return initialize(params);
  if (!initialized_) throw RequestError{kServerNotInitialized, "The server is not initialized"};
  if (shutdown_) throw RequestError{kInvalidRequest, "The server is shutting down"};
  if (method == "shutdown") {
    // Only noted here: the process runs on until "exit" arrives, and this flag then decides the
    // exit status.
    shutdown_ = true;
    return nullptr;
  }
  const auto position = [&](const json& p) {
    return std::pair<std::uint32_t, std::uint32_t>(
        p.at("position").at("line").get<std::uint32_t>(),
        p.at("position").at("character").get<std::uint32_t>());
  };
  if (method == "textDocument/documentSymbol") {
    const Target target = target_of(params, true);
    if (target.workspace == nullptr) return json::array();
    return target.workspace->document_symbols(target.path);
  }
  if (method == "workspace/symbol") {
    const std::string query = params.value("query", std::string());
    json out = json::array();
    for (auto& workspace : workspaces_) {
      settle(*workspace);
      // All workspaces append to the same array, so the answer is one flat list over every open
      // story.
      workspace->workspace_symbols(query, kMaxWorkspaceSymbols, out);
    }
    return out;
  }
  if (method == "textDocument/completion") {
    const Target target = target_of(params);
    if (target.workspace == nullptr) return json::array();
    const auto [line, character] = position(params);
    // The line as the buffer holds it now.
    std::string text;
    // The editor's own text comes first, not the overlay's: with checking on save the overlay may
    // lack the characters just typed, and `character` counts in the line as the editor shows it. A
    // file that is not open is read through the overlay, and one that cannot be read counts as
    // empty.
    const auto document = documents_.find(params["textDocument"]["uri"].get<std::string>());
    std::string_view line_text;
    if (document != documents_.end()) {
      text = document->second.text;
    } else if (auto read = read_whole_file(overlay_, target.path)) {
      text = std::move(*read);
    }
    const LineIndex lines(text);
    line_text = lines.line(line);
    // The protocol counts `character` in UTF-16 units unless another encoding is agreed, and
    // initialize() announces none, so it cannot be used as an index into the bytes of the line.
    return target.workspace->completion(target.path, line_text, byte_offset(line_text, character));
  }
  if (method == "textDocument/hover" || method == "textDocument/definition" ||
      method == "textDocument/references" || method == "textDocument/prepareRename" ||
      method == "textDocument/rename") {
    // Of these five methods only hover asks for the analysis; the others make do with a check, so
    // they need not wait for the slower step.
    const Target target = target_of(params, method == "textDocument/hover");
    if (target.workspace == nullptr) {
      if (method == "textDocument/references") return json::array();
      return nullptr;
    }
    const auto [line, character] = position(params);
    Workspace& workspace = *target.workspace;
    if (method == "textDocument/hover") return workspace.hover(target.path, line, character);
    if (method == "textDocument/definition") {
      return workspace.definition(target.path, line, character);
    }
    if (method == "textDocument/references") {
      // Without a "context" the declaration is left out; with a context that does not mention
      // includeDeclaration it is included.
      const bool declaration =
          params.contains("context") && params["context"].value("includeDeclaration", true);
      return workspace.references(target.path, line, character, declaration);
    }
    if (method == "textDocument/prepareRename") {
      return workspace.prepare_rename(target.path, line, character);
    }
    auto edit =
        workspace.rename(target.path, line, character, params.at("newName").get<std::string>());
    // A rename the workspace refuses is a well-formed request that cannot be carried out, so its
    // reason travels as "request failed" and not as invalid params.
    if (!edit) throw RequestError{kRequestFailed, edit.error()};
    return *edit;
  }
  if (method == "textDocument/codeLens") {
    const Target target = target_of(params, true);
    if (target.workspace == nullptr) return json::array();
    return target.workspace->code_lens(target.path);
  }
  throw RequestError{kMethodNotFound, "Unknown method: " + method};
}

json Server::Impl::initialize(const json& params) {
  if (initialized_) throw RequestError{kInvalidRequest, "The server is already initialized"};
  initialized_ = true;
  std::vector<std::string> roots;
  if (params.contains("workspaceFolders") && params["workspaceFolders"].is_array()) {
    for (const auto& folder : params["workspaceFolders"]) {
      if (auto path = path_from_uri(folder.at("uri").get<std::string>())) roots.push_back(*path);
    }
  }
  // The older fields count only when nothing before them gave a root: first workspaceFolders, then
  // rootUri, then rootPath, which is a plain path and needs no conversion. Folders whose URI is
  // not a file's are passed over.
  if (roots.empty() && params.contains("rootUri") && params["rootUri"].is_string()) {
    if (auto path = path_from_uri(params["rootUri"].get<std::string>())) roots.push_back(*path);
  }
  if (roots.empty() && params.contains("rootPath") && params["rootPath"].is_string()) {
    roots.push_back(params["rootPath"].get<std::string>());
  }
  // No check is queued here. A folder is first checked when a file in it is opened, a request
  // settles it, or a notification schedules every workspace.
  for (const auto& root : roots) workspaces_.push_back(std::make_unique<Workspace>(root));
  if (params.contains("initializationOptions")) apply_settings(params["initializationOptions"]);
  // The 1 under "change" asks for the whole text with each edit. notification() depends on it: it
  // takes the last change as the complete buffer and would store a fragment if this were set to
  // incremental.
  return json{
      {"capabilities",
       {{"textDocumentSync", {{"openClose", true}, {"change", 1}, {"save", {{"includeText", false}}}}},
        {"documentSymbolProvider", true},
        {"workspaceSymbolProvider", true},
        {"completionProvider", {{"triggerCharacters", {":", ";", ">", "&", "|", "("}}}},
        {"hoverProvider", true},
        {"definitionProvider", true},
        {"referencesProvider", true},
        {"renameProvider", {{"prepareProvider", true}}},
        {"codeLensProvider", {{"resolveProvider", false}}},
        {"workspace", {{"workspaceFolders", {{"supported", true}, {"changeNotifications", true}}}}}}},
      {"serverInfo", {{"name", "plotweave"}, {"version", std::string(support::kVersion)}}}};
}

void Server::Impl::apply_settings(const json& given) {
  if (!given.is_object()) return;
  // The settings may come wrapped in a "plotweave" section or bare. Keys that are absent or of the
  // wrong type keep their present value, except "aspects", which is cleared when it is present but
  // empty or not a string.
  const json& settings = given.contains("plotweave") ? given["plotweave"] : given;
  if (!settings.is_object()) return;
  if (settings.contains("aspects")) {
    const json& aspects = settings["aspects"];
    if (aspects.is_string() && !aspects.get<std::string>().empty()) {
      settings_.aspects = aspects.get<std::string>();
    } else {
      settings_.aspects.reset();
    }
  }
  if (settings.contains("check") && settings["check"].is_string()) {
    // Any string other than "onSave" means checking while typing.
    settings_.check_on_type = settings["check"].get<std::string>() != "onSave";
  }
  if (settings.contains("debounce") && settings["debounce"].is_number_unsigned()) {
    // Negative and fractional numbers are not unsigned in the JSON library and were passed over
    // above; large ones are capped, so 25000 becomes 10000.
    settings_.debounce_ms = std::min<std::uint32_t>(settings["debounce"].get<std::uint32_t>(), 10000);
  }
  if (settings.contains("analysisDelay") && settings["analysisDelay"].is_number_unsigned()) {
    settings_.analysis_delay_ms =
        std::min<std::uint32_t>(settings["analysisDelay"].get<std::uint32_t>(), 60000);
  }
  if (settings.contains("searchStates") && settings["searchStates"].is_number_unsigned()) {
    settings_.search_states = settings["searchStates"].get<std::uint64_t>();
  }
}

void Server::Impl::notification(const std::string& method, const json& params,
                                Clock::time_point now) {
  // Obeyed even before "initialize", so a client can always end the server. Other notifications
  // before that point are dropped without an answer.
  if (method == "exit") {
    exited_ = true;
    return;
  }
  if (!initialized_) return;
  const auto debounced = now + std::chrono::milliseconds(settings_.debounce_ms);
  if (method == "textDocument/didOpen" || method == "textDocument/didChange") {
    const json& document = params.at("textDocument");
    const std::string uri = document.at("uri").get<std::string>();
    auto path = path_from_uri(uri);
    if (!path) return;
    std::string text;
    if (method == "textDocument/didOpen") {
      text = document.at("text").get<std::string>();
    } else {
      const json& changes = params.at("contentChanges");
      if (!changes.is_array() || changes.empty()) return;
      // Full-text sync: the last change holds the whole text.
      text = changes.back().at("text").get<std::string>();
    }
    Document& kept = documents_[uri];
    kept.path = *path;
    kept.version = document.value("version", std::int64_t{0});
    // A copy, because the overlay may take `text` by move a few lines on.
    kept.text = text;
    // Checking on save, the story is what was opened or last saved: an
    // edit reaches the check only with its save.
    const bool opening = method == "textDocument/didOpen";
    if (opening || settings_.check_on_type) overlay_.set(*path, std::move(text));
    // Only opening a file may create a workspace for it; an edit to a file that no workspace owns
    // changes its buffer and ends here.
    Workspace* workspace = workspace_of(*path, method == "textDocument/didOpen");
    if (workspace == nullptr) return;
    // Opening asks for a check at once, and typing goes through the debounce. With checking on
    // save an edit schedules nothing, since the overlay has not changed.
    if (method == "textDocument/didOpen") {
      schedule(*workspace, now);
    } else if (settings_.check_on_type) {
      schedule_edit(*workspace, now);
    }
    return;
  }
  if (method == "textDocument/didSave" || method == "textDocument/didClose") {
    const std::string uri = params.at("textDocument").at("uri").get<std::string>();
    auto path = path_from_uri(uri);
    if (!path) return;
    if (method == "textDocument/didClose") {
      documents_.erase(uri);
      // From here on the saved file counts again, and unsaved text is gone from the story; the
      // check scheduled below brings the diagnostics in line with that.
      overlay_.erase(*path);
    } else if (const auto it = documents_.find(uri); it != documents_.end()) {
      // With checking on save, this is where the edits kept in documents_ reach the overlay, and
      // so the check.
      overlay_.set(*path, it->second.text);
    }
    if (Workspace* workspace = workspace_of(*path, false)) schedule(*workspace, now);
    return;
  }
  if (method == "workspace/didChangeConfiguration") {
    if (params.contains("settings")) apply_settings(params["settings"]);
    if (settings_.check_on_type) {
      // After a switch from checking on save to checking while typing, the overlay may lag behind
      // the editor. Copying every open buffer brings it up to date before the checks scheduled
      // below.
      for (const auto& [uri, document] : documents_) overlay_.set(document.path, document.text);
    }
    schedule_all(now);
    return;
  }
  if (method == "workspace/didChangeWatchedFiles") {
    // File events tend to come in bursts, as when a branch is switched. Each one moves the due
    // time on, so a burst ends in one check per workspace.
    schedule_all(debounced);
    return;
  }
  if (method == "workspace/didChangeWorkspaceFolders") {
    const json& event = params.at("event");
    for (const auto& removed : event.value("removed", json::array())) {
      auto path = path_from_uri(removed.at("uri").get<std::string>());
      if (!path) continue;
      const auto it = std::find_if(workspaces_.begin(), workspaces_.end(),
                                   [&](const auto& w) { return w->root() == *path; });
      if (it == workspaces_.end()) continue;
      // Its files' diagnostics are withdrawn.
      for (const std::string& uri : (*it)->withdraw_diagnostics()) {
        send(json{{"jsonrpc", "2.0"},
                  {"method", "textDocument/publishDiagnostics"},
                  {"params", {{"uri", uri}, {"diagnostics", json::array()}}}});
      }
      // Every plain pointer to the workspace goes before the workspace itself. One left in a queue
      // would be followed after its object is destroyed, and one left as a map key could match a
      // new workspace created at the same address.
      std::erase_if(pending_, [&](const auto& p) { return p.first == it->get(); });
      std::erase_if(analyses_, [&](const auto& p) { return p.first == it->get(); });
      last_check_.erase(it->get());
      signatures_.erase(it->get());
      workspaces_.erase(it);
    }
    for (const auto& added : event.value("added", json::array())) {
      if (auto path = path_from_uri(added.at("uri").get<std::string>())) {
        workspaces_.push_back(std::make_unique<Workspace>(*path));
        schedule(*workspaces_.back(), now);
      }
    }
    return;
  }
  // Anything else ($/cancelRequest, $/setTrace, "initialized") needs nothing.
}

// Where several workspaces own the path, the longest root wins: with roots "/s" and "/s/part" both
// owning "/s/part/a.pvd", the second is chosen. With `create` false, or for a name not ending in
// ".pvd", the result may be null.
Workspace* Server::Impl::workspace_of(std::string_view path, bool create) {
  Workspace* best = nullptr;
  for (auto& workspace : workspaces_) {
    if (workspace->owns(path) &&
        (best == nullptr || workspace->root().size() > best->root().size())) {
      best = workspace.get();
    }
  }
  if (best != nullptr || !create) return best;
  // A story file opened outside every folder is a story of its own.
  if (!path.ends_with(".pvd")) return nullptr;
  workspaces_.push_back(std::make_unique<Workspace>(std::string(path)));
  return workspaces_.back().get();
}

void Server::Impl::check(Workspace& workspace) {
  workspace.check(overlay_, settings_);
  publish(workspace);
  // Taken after the check, as the check may change which files the workspace watches.
  if (stamp_) signatures_[&workspace] = signature(workspace);
  // The clock is read again because the check itself takes time: both the debounce and the
  // analysis delay count from its end.
  const auto now = Clock::now();
  last_check_[&workspace] = now;
  // An analysis still waiting from an earlier check is replaced, so its delay starts anew with
  // every check.
  std::erase_if(analyses_, [&](const auto& p) { return p.first == &workspace; });
  analyses_.emplace_back(&workspace, now + std::chrono::milliseconds(settings_.analysis_delay_ms));
}

void Server::Impl::analyze(Workspace& workspace) {
  workspace.analyze(settings_);
  publish(workspace);
}

void Server::Impl::publish(Workspace& workspace) {
  for (auto& [uri, diagnostics] : workspace.diagnostic_updates()) {
    json params{{"uri", uri}, {"diagnostics", std::move(diagnostics)}};
    // The version tells the editor which state of the buffer the diagnostics belong to. It is
    // found by URI, so it is sent only when the published URI is the very string the editor opened
    // the file with.
    if (const auto it = documents_.find(uri); it != documents_.end()) {
      params["version"] = it->second.version;
    }
    send(json{{"jsonrpc", "2.0"},
              {"method", "textDocument/publishDiagnostics"},
              {"params", std::move(params)}});
  }
}

// Call this only when stamp_ is set, as check() and run_due() do. A file without a stamp is
// written as "-", so its appearing or vanishing alters the result; the zero bytes, which no path
// can contain, keep neighbouring paths and stamps from running together.
std::string Server::Impl::signature(const Workspace& workspace) const {
  std::string text;
  for (const std::string& path : workspace.watched_paths()) {
    text += path;
    text += '\0';
    text += stamp_(path).value_or("-");
    text += '\0';
  }
  return text;
}

Server::Clock::time_point Server::Impl::run_due(Clock::time_point now) {
  std::vector<Workspace*> due;
  for (const auto& [workspace, when] : pending_) {
    if (when <= now) due.push_back(workspace);
  }
  // Due entries leave the queue before their checks run, so settle() and schedule_edit() no longer
  // see them as waiting.
  std::erase_if(pending_, [&](const auto& p) { return p.second <= now; });
  for (Workspace* workspace : due) check(*workspace);
  // Analyses wait for a pause: none while a check of the same story waits.
  std::vector<Workspace*> idle;
  for (const auto& [waiting, when] : analyses_) {
    // A named copy: clang 14 cannot capture a structured binding.
    Workspace* const workspace = waiting;
    const bool checking = std::any_of(pending_.begin(), pending_.end(),
                                      [&](const auto& p) { return p.first == workspace; });
    // An analysis held back stays queued; the check it waits for then replaces it with a fresh
    // entry.
    if (when <= now && !checking) idle.push_back(workspace);
  }
  std::erase_if(analyses_, [&](const auto& p) {
    return std::find(idle.begin(), idle.end(), p.first) != idle.end();
  });
  for (Workspace* workspace : idle) analyze(*workspace);
  if (stamp_ && now >= next_poll_) {
    next_poll_ = now + kDiskPoll;
    for (auto& workspace : workspaces_) {
      const auto known = signatures_.find(workspace.get());
      // A workspace that was never checked has no earlier state to compare with, so polling does
      // not start its first check.
      if (known == signatures_.end()) continue;
      // The due checks have already run above, so this one waits for the next call. Its time of
      // `now` goes into the result below, and the caller returns without sleeping.
      if (known->second != signature(*workspace)) schedule(*workspace, now);
    }
  }
  // The time by which the caller should call again. Without a stamp there is no polling, and an
  // hour stands in as the upper bound when nothing is queued.
  Clock::time_point next = stamp_ ? next_poll_ : now + std::chrono::hours(1);
  for (const auto& [workspace, when] : pending_) next = std::min(next, when);
  for (const auto& [workspace, when] : analyses_) next = std::min(next, when);
  return next;
}

Server::Server(const loader::FileSystem& disk, Send send, Stamp stamp)
    : impl_(std::make_unique<Impl>(disk, std::move(send), std::move(stamp))) {}
Server::~Server() = default;
// The server's boundary: what a check or an answer throws (memory that ran
// out, a library's exception) ends that piece of work, never the server.
void Server::receive(std::string_view body, Clock::time_point now) {
  try {
    impl_->receive(body, now);
  } catch (const std::exception&) {
    impl_->tell("A message could not be handled");
  }
}
void Server::refuse(FrameError error) {
  try {
    impl_->refuse(error);
  } catch (const std::exception&) {
    impl_->tell("A bad message could not be answered");
  }
}
Server::Clock::time_point Server::run_due(Clock::time_point now) {
  try {
    return impl_->run_due(now);
  } catch (const std::exception&) {
    impl_->tell("The story could not be checked");
    // The caller sleeps until the time returned, so a failed round is followed by a pause and not
    // by an immediate retry.
    return now + kDiskPoll;
  }
}
void Server::flush() {
  try {
    impl_->flush();
  } catch (const std::exception&) {
    impl_->tell("The story could not be checked");
  }
}
bool Server::exited() const { return impl_->exited_; }
// As the protocol has it, an "exit" without an earlier "shutdown" counts as a failure; so does a
// client that just closes its end.
int Server::exit_status() const { return impl_->shutdown_ ? 0 : 1; }
const Settings& Server::settings() const { return impl_->settings_; }
const std::vector<std::unique_ptr<Workspace>>& Server::workspaces() const {
  return impl_->workspaces_;
}

// Two equal stamps are taken to mean an unchanged file. Besides time and size it holds the inode
// number, which changes when an editor saves by renaming a new file over the old one, even if time
// and size agree. Symbolic links are followed, so a link to nothing has no stamp.
std::optional<std::string> disk_stamp(std::string_view path) {
  struct stat info {};
  if (::stat(std::string(path).c_str(), &info) != 0) return std::nullopt;
  return fmt::format("{}.{}:{}:{}", info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_size,
                     info.st_ino);
}

// One thread does everything: it runs what is due, sleeps in poll() until input comes or the next
// piece of work is due, then handles each whole message that one read completed. Edits that arrive
// in the same read are therefore all recorded before run_due() is called again. The loop ends on
// "exit", end of input, a read error or failed output.
int serve(int in, std::FILE* out, const loader::FileSystem& disk, const Server::Stamp& stamp) {
  // A client that goes away must not end the process with SIGPIPE mid-write.
  std::signal(SIGPIPE, SIG_IGN);
  bool output_failed = false;
  Server server(
      disk,
      [&](std::string_view body) {
        // After one failed write the stream may end in the middle of a frame, so nothing more is
        // written, and the loop stops at its next test.
        if (output_failed) return;
        const std::string framed = frame(body);
        // An editor may hand over a non-blocking pipe: a slow reader is waited for.
        if (!support::write_fully(out, framed)) output_failed = true;
      },
      stamp);
  FrameReader reader;
  std::string buffer(65536, '\0');
  while (!server.exited() && !output_failed) {
    const auto now = Server::Clock::now();
    const auto next = server.run_due(now);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
    pollfd descriptor{in, POLLIN, 0};
    // A negative timeout would make poll() wait forever, so work that is already overdue becomes
    // 0. The upper bound is applied before the cast to int: an hour, 3600000 ms, becomes 60000,
    // and the loop simply goes round once more.
    const int ready = ::poll(&descriptor, 1, static_cast<int>(std::clamp<long long>(wait, 0, 60000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) continue;
    // The returned events need no look: on a hang-up or an error poll() reports the descriptor
    // too, and read() then gives 0 or fails, both of which are handled below.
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
      // Messages that follow "exit" in the same read are not handled.
      if (server.exited()) break;
    }
  }
  return server.exit_status();
}

}  // namespace plotweave::lsp
