// The language server's table of methods, its handlers and its timing.
#include "lsp/server.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <map>
#include <new>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>

#include "diagnostics/uri.h"
#include "lsp/analyst.h"
#include "lsp/message.h"
#include "lsp/protocol.h"
#include "support/version.h"

namespace plotweave::lsp {

using nlohmann::json;

namespace {

// Handed to workspace_symbols for each workspace in turn, so a query that matches widely does not
// grow the answer without bound.
constexpr std::size_t kMaxWorkspaceSymbols = 2000;

// A member of an object when it has the type asked for; nothing otherwise.
const json* member(const json& object, std::string_view name) {
  // Parameters come from outside and may have another shape than expected. A value of another type
  // gives null here, so callers can chain lookups without testing each level. A member that is
  // present but null still gives a pointer, to a JSON null.
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}
// The pointer looks into `object`: it holds only while that value lives and is not changed or
// moved from.
const std::string* string_at(const json& object, std::string_view name) {
  const json* found = member(object, name);
  return found != nullptr && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

ResponseError invalid_params(std::string message) {
  return ResponseError{ErrorCode::InvalidParams, std::move(message)};
}

}  // namespace

// The state behind Server. Messages arrive through receive: a request is answered before it
// returns, apart from a code lens that waits, while a notification mostly changes the store and
// schedules readings. run_due carries out the readings and analyses that are due, and collect
// takes finished analyses back, publishes them and answers the lenses that waited. The maps below
// are keyed by the address of a Workspace, so forget must run before one is destroyed.
class Server::Impl {
 public:
  Impl(const loader::FileSystem& disk, Send send, Stamp stamp, Wake wake)
      : store_(disk), send_(std::move(send)), stamp_(std::move(stamp)), analyst_(std::move(wake)) {}

  void receive(std::string_view body, Clock::time_point now);
  // A frame that could not be read yields no id to answer to, so the error goes out with a null
  // id, as JSON-RPC has it.
  void refuse(FrameError error) {
    send_(error_body(nullptr,
                     ResponseError{ErrorCode::ParseError,
                                   fmt::format("Unreadable message: {}", to_string(error))}));
  }
  // Does the work whose time has come and returns when it wants to be called next.
  Clock::time_point run_due(Clock::time_point now);
  void collect();
  void flush();

  // A message for the author in the editor's log; never throws.
  void tell(std::string_view text) noexcept {
    // Server calls this from its own catch blocks, where a second exception would escape; sending
    // may itself throw.
    try {
      send_(notification_body("window/logMessage", json{{"type", 1}, {"message", text}}));
    } catch (...) {
      // Nothing more can be said.
    }
  }

  // exit_status reads both flags: exiting counts as orderly only after a shutdown request.
  bool exited_ = false;
  bool shutdown_ = false;
  Settings settings_;
  // Held by pointer, so the vector can grow without moving a Workspace whose address is a key in
  // the maps below.
  std::vector<std::unique_ptr<Workspace>> workspaces_;

 private:
  using RequestResult = tl::expected<json, ResponseError>;
  // Handlers of requests answer at once, or (codeLens) later: `answered`
  // is then left false and the request kept.
  using Request = RequestResult (Impl::*)(const json& params, const json& id, bool& answered);
  using Notification = void (Impl::*)(json& params, Clock::time_point now);
  // Functions instead of static members: each table is built on first use, and its entries may
  // name the private handlers.
  static const std::unordered_map<std::string_view, Request>& requests();
  static const std::unordered_map<std::string_view, Notification>& notifications();

  void request(const Message& message);

  // Requests.
  RequestResult initialize(const json& params, const json& id, bool& answered);
  RequestResult shutdown(const json& params, const json& id, bool& answered);
  RequestResult document_symbol(const json& params, const json& id, bool& answered);
  RequestResult workspace_symbol(const json& params, const json& id, bool& answered);
  RequestResult completion(const json& params, const json& id, bool& answered);
  RequestResult hover(const json& params, const json& id, bool& answered);
  RequestResult definition(const json& params, const json& id, bool& answered);
  RequestResult references(const json& params, const json& id, bool& answered);
  RequestResult prepare_rename(const json& params, const json& id, bool& answered);
  RequestResult rename(const json& params, const json& id, bool& answered);
  RequestResult code_lens(const json& params, const json& id, bool& answered);
  // Notifications.
  void exit(json& params, Clock::time_point now);
  void did_open(json& params, Clock::time_point now);
  void did_change(json& params, Clock::time_point now);
  void did_save(json& params, Clock::time_point now);
  void did_close(json& params, Clock::time_point now);
  void did_change_configuration(json& params, Clock::time_point now);
  void did_change_watched_files(json& params, Clock::time_point now);
  void did_change_workspace_folders(json& params, Clock::time_point now);
  void cancel_request(json& params, Clock::time_point now);

  // Changes only the members that `settings` holds; the others keep their value.
  void apply_settings(const json& settings);
  // The workspace that holds `path`: the deepest folder it lies below, else
  // (with `create`) a story of that one file.
  Workspace* workspace_of(std::string_view path, bool create);

  // Reading: what each workspace has to read again, and when.
  struct PendingRead {
    // No reading before this time; a request's settle does not wait for it.
    Clock::time_point due;
    // When set, the whole story is read and `paths` no longer matters.
    bool whole = false;
    // A set, so ten edits of one file during a burst cost one reading of it.
    std::set<std::string, std::less<>> paths;
  };
  // A `path` adds that one file to the pending reading; nullopt asks for the whole story.
  void schedule_read(Workspace& workspace, Clock::time_point due, std::optional<std::string> path);
  void schedule_edit(Workspace& workspace, std::string path, Clock::time_point now);
  // Reads what is pending for `workspace` (and, for a request, the file at
  // `path` if it is not read as it stands), then publishes.
  void settle(Workspace& workspace, std::optional<std::string_view> path = std::nullopt);
  void read(Workspace& workspace, const PendingRead& pending);
  void publish(Workspace& workspace);
  // Drops whatever refers to the workspace; must come before it is destroyed.
  void forget(Workspace* workspace);

  // A request's document, read as it stands, and its workspace.
  struct Target {
    // Null when no workspace owns the document.
    Workspace* workspace = nullptr;
    std::string path;
    // Null when the workspace is null or its reading does not hold the path. It comes from the
    // current reading, so use it within the request and do not keep it.
    const ReadFile* file = nullptr;
  };
  Target target_of(const DocumentRef& document);
  // The byte of a request's position in its file, or InvalidParams.
  tl::expected<std::size_t, ResponseError> offset_of(const Target& target, Position position);
  // The common course of a request at a position: `outside` for a document
  // outside every workspace, else `answer(target, offset)`; errors in the
  // position as InvalidParams.
  template <typename Answer>
  RequestResult at_position(const json& params, json outside, Answer answer) {
    // The order decides the answer: parameters that cannot be read are an error first, then a
    // document outside gives `outside` without its position being checked, and only then is the
    // position measured. So `answer` can count on a workspace and a file that are not null.
    auto at = position_of(params);
    if (!at) return tl::unexpected(at.error());
    const Target target = target_of(at->document);
    if (target.file == nullptr) return outside;
    const auto offset = offset_of(target, at->position);
    if (!offset) return tl::unexpected(offset.error());
    return answer(target, *offset);
  }

  // Analyses: when each is due, and the code lens requests that wait for one.
  void answer_waiting();
  // The stamps of what a workspace read from disk, when it read it: a
  // changed one calls for reading again, the one file or, for a folder or
  // the aspect file, the whole story.
  void stamp(Workspace& workspace, bool whole, const std::set<std::string, std::less<>>& paths);
  void look_at_disk(Workspace& workspace, Clock::time_point now);

  DocumentStore store_;
  Send send_;
  Stamp stamp_;
  // Set by the first initialize and never cleared; until then other requests are refused and
  // notifications except exit ignored.
  bool initialized_ = false;
  // At most one pending reading a workspace; later causes are merged into it by schedule_read.
  std::map<Workspace*, PendingRead> reads_;
  std::map<Workspace*, Clock::time_point> analyses_;  // due
  // Workspaces whose started analysis is still wanted. collect drops a result whose workspace is
  // no longer in here.
  std::set<Workspace*> analysing_;
  // When the last reading ended; schedule_edit measures the idle time from it.
  std::map<const Workspace*, Clock::time_point> last_read_;
  // For each workspace, path to stamp, with "-" for a path that had none.
  std::map<const Workspace*, std::map<std::string, std::string, std::less<>>> stamps_;
  // A code lens request kept for later. Each entry must be answered exactly once: by
  // answer_waiting, cancel_request, did_close or forget, which send and remove in one step.
  struct Waiting {
    json id;
    Workspace* workspace;
    std::string path;
  };
  std::vector<Waiting> waiting_;
  // Starts at the clock's epoch, so the first run_due already looks at the disk.
  Clock::time_point next_poll_{};
  Analyst analyst_;  // last: its thread goes before what it may wake
};

const std::unordered_map<std::string_view, Server::Impl::Request>& Server::Impl::requests() {
  // The keys are views of string literals, which live as long as the program, so the table can
  // keep them without copies.
  static const std::unordered_map<std::string_view, Request> table = {
      {"initialize", &Impl::initialize},
      {"shutdown", &Impl::shutdown},
      {"textDocument/documentSymbol", &Impl::document_symbol},
      {"workspace/symbol", &Impl::workspace_symbol},
      {"textDocument/completion", &Impl::completion},
      {"textDocument/hover", &Impl::hover},
      {"textDocument/definition", &Impl::definition},
      {"textDocument/references", &Impl::references},
      {"textDocument/prepareRename", &Impl::prepare_rename},
      {"textDocument/rename", &Impl::rename},
      {"textDocument/codeLens", &Impl::code_lens},
  };
  return table;
}

const std::unordered_map<std::string_view, Server::Impl::Notification>&
Server::Impl::notifications() {
  static const std::unordered_map<std::string_view, Notification> table = {
      {"exit", &Impl::exit},
      {"textDocument/didOpen", &Impl::did_open},
      {"textDocument/didChange", &Impl::did_change},
      {"textDocument/didSave", &Impl::did_save},
      {"textDocument/didClose", &Impl::did_close},
      {"workspace/didChangeConfiguration", &Impl::did_change_configuration},
      {"workspace/didChangeWatchedFiles", &Impl::did_change_watched_files},
      {"workspace/didChangeWorkspaceFolders", &Impl::did_change_workspace_folders},
      {"$/cancelRequest", &Impl::cancel_request},
  };
  return table;
}

// Handles one message body to its end. Errors in a request go back to the client; a notification
// has no reply, so its errors go nowhere.
void Server::Impl::receive(std::string_view body, Clock::time_point now) {
  auto message = read_message(body);
  if (!message) {
    // The error carries the id read_message gave it, so the client can match it to its request.
    send_(error_body(message.error().id, message.error().error));
    return;
  }
  switch (message->kind) {
    case Message::Kind::Response:
      return;  // to a request of ours: the server sends none that need an answer
    case Message::Kind::Request:
      request(*message);
      return;
    case Message::Kind::Notification: {
      const auto handler = notifications().find(message->method);
      // Before initialize, only exit counts; unknown notifications ("initialized",
      // "$/setTrace") need nothing.
      if (handler == notifications().end()) return;
      // The exception for exit lets a client end the server without ever initializing it.
      if (!initialized_ && message->method != "exit") return;
      try {
        (this->*handler->second)(message->params, now);
      } catch (const std::exception&) {
        // A notification with parameters that cannot be read is dropped.
      }
      return;
    }
  }
}

// Sends one answer for the request, or none when the handler kept it. The result starts as
// "unknown method" and is replaced by whichever branch applies, so a method missing from the table
// needs no branch of its own.
void Server::Impl::request(const Message& message) {
  const auto handler = requests().find(message.method);
  RequestResult result =
      tl::unexpected(ResponseError{ErrorCode::MethodNotFound, "Unknown method: " + message.method});
  bool answered = true;
  // Tested before the table is used: an unknown method sent too early is told that the server is
  // not initialized, not that the method is unknown.
  if (!initialized_ && message.method != "initialize") {
    result = tl::unexpected(
        ResponseError{ErrorCode::ServerNotInitialized, "The server is not initialized"});
  } else if (shutdown_) {
    // Covers every request after shutdown, a second shutdown included. Notifications do not pass
    // here, so exit still gets through.
    result =
        tl::unexpected(ResponseError{ErrorCode::InvalidRequest, "The server is shutting down"});
  } else if (handler != requests().end()) {
    try {
      result = (this->*handler->second)(message.params, message.id, answered);
    } catch (const std::bad_alloc&) {
      // Set back in case the handler cleared it before it threw; otherwise the client would get
      // neither a result nor the error.
      answered = true;
      result = tl::unexpected(ResponseError{ErrorCode::InternalError, "Out of memory"});
    } catch (const std::exception& error) {
      answered = true;
      result = tl::unexpected(ResponseError{ErrorCode::InternalError, error.what()});
    }
  }
  // The handler has put the request in waiting_, and its answer is sent from there.
  if (!answered) return;
  send_(result ? response_body(message.id, *result) : error_body(message.id, result.error()));
}

// Finds the roots, makes a workspace for each, applies the first settings and schedules the
// readings. It reads no story itself, so the reply with the capabilities does not wait for the
// disk.
Server::Impl::RequestResult Server::Impl::initialize(const json& params, const json& /*id*/,
                                                     bool& /*answered*/) {
  if (initialized_) {
    return tl::unexpected(
        ResponseError{ErrorCode::InvalidRequest, "The server is already initialized"});
  }
  // Set before the parameters are looked at: unusable roots or options do not undo it, and a
  // second initialize is refused either way.
  initialized_ = true;
  std::vector<std::string> roots;
  // Three sources in order of preference: workspaceFolders, then rootUri, then rootPath. The next
  // is tried only when those before gave no usable path, so a list of folders whose URIs cannot be
  // turned into paths still falls back to rootUri.
  if (const json* folders = member(params, "workspaceFolders"); folders && folders->is_array()) {
    for (const json& folder : *folders) {
      if (const std::string* uri = string_at(folder, "uri")) {
        if (auto path = path_of_uri(*uri)) roots.push_back(*path);
      }
    }
  }
  if (roots.empty()) {
    if (const std::string* uri = string_at(params, "rootUri")) {
      if (auto path = path_of_uri(*uri)) roots.push_back(*path);
    }
  }
  if (roots.empty()) {
    // A plain path, not a URI. A relative one is ignored, since nothing here says what it would be
    // relative to.
    if (const std::string* path = string_at(params, "rootPath"); path && path->starts_with('/')) {
      roots.push_back(normal_path(*path));
    }
  }
  for (const auto& root : roots) workspaces_.push_back(std::make_unique<Workspace>(root));
  // Before any reading can run, so the first one already sees the client's settings.
  if (const json* options = member(params, "initializationOptions")) apply_settings(*options);
  for (auto& workspace : workspaces_) schedule_read(*workspace, Clock::now(), std::nullopt);
  // What is promised here must agree with the handlers: "change" 1 asks for the full text on each
  // change, and did_change reads only whole texts; "prepareProvider" needs prepare_rename in the
  // table.
  return json{{"capabilities",
               {{"textDocumentSync",
                 {{"openClose", true}, {"change", 1}, {"save", {{"includeText", false}}}}},
                {"documentSymbolProvider", true},
                {"workspaceSymbolProvider", true},
                {"completionProvider", {{"triggerCharacters", {":", ";", ">", "&", "|", "("}}}},
                {"hoverProvider", true},
                {"definitionProvider", true},
                {"referencesProvider", true},
                {"renameProvider", {{"prepareProvider", true}}},
                {"codeLensProvider", {{"resolveProvider", false}}},
                {"workspace",
                 {{"workspaceFolders", {{"supported", true}, {"changeNotifications", true}}}}}}},
              {"serverInfo", {{"name", "plotweave"}, {"version", std::string(support::kVersion)}}}};
}

Server::Impl::RequestResult Server::Impl::shutdown(const json& /*params*/, const json& /*id*/,
                                                   bool& /*answered*/) {
  // Only marks the state: later requests are refused, but the readings and analyses already
  // scheduled are left as they are.
  shutdown_ = true;
  return json(nullptr);
}

// Takes settings from initialize and from did_change_configuration. A member that is absent keeps
// its present value; what a wrong type does differs from member to member, as below.
void Server::Impl::apply_settings(const json& given) {
  if (!given.is_object()) return;
  // Both shapes are accepted: {"plotweave": {"check": "onSave"}} and {"check": "onSave"}. When
  // "plotweave" is present but no object, nothing changes.
  const json* nested = member(given, "plotweave");
  const json& settings = nested != nullptr ? *nested : given;
  if (!settings.is_object()) return;
  // Present but empty or not a string means no aspect file is named; only leaving the member out
  // keeps the old one.
  if (const json* aspects = member(settings, "aspects")) {
    if (aspects->is_string() && !aspects->get_ref<const std::string&>().empty()) {
      settings_.aspects = aspects->get<std::string>();
    } else {
      settings_.aspects.reset();
    }
  }
  if (const std::string* check = string_at(settings, "check")) {
    // Any text other than "onSave" turns checking on typing on; a value that is no string changes
    // nothing.
    settings_.check_on_type = *check != "onSave";
  }
  // Reads a number and cuts it to `most`: a debounce of 20000 becomes 10000. Negative, fractional
  // or non-numeric values give nullopt, so the setting stays as it was. The limits also keep the
  // first two within 32 bits, which their casts rely on.
  const auto bounded = [&](std::string_view name,
                           std::uint64_t most) -> std::optional<std::uint64_t> {
    const json* value = member(settings, name);
    if (value == nullptr || !value->is_number_unsigned()) return std::nullopt;
    return std::min(value->get<std::uint64_t>(), most);
  };
  if (const auto debounce = bounded("debounce", 10000)) {
    settings_.debounce_ms = static_cast<std::uint32_t>(*debounce);
  }
  if (const auto delay = bounded("analysisDelay", 60000)) {
    settings_.analysis_delay_ms = static_cast<std::uint32_t>(*delay);
  }
  // Held to what memory allows when the story is explored (search_budget).
  if (const auto states = bounded("searchStates", ~std::uint64_t{0})) {
    settings_.search_states = *states;
  }
  // A list of texts (one text is a list of one); anything else is none.
  const auto texts = [&](std::string_view name, std::vector<std::string>& into) {
    // Unlike the numbers above, a present value always replaces the list: ["a", 3, "b"] gives a
    // and b, "a" gives a alone, 3 empties the list. Only a missing member keeps it.
    const json* value = member(settings, name);
    if (value == nullptr) return;
    into.clear();
    if (value->is_string()) into.push_back(value->get<std::string>());
    if (!value->is_array()) return;
    for (const json& text : *value) {
      if (text.is_string()) into.push_back(text.get<std::string>());
    }
  };
  texts("goals", settings_.goals);
  texts("endings", settings_.endings);
}

// Returns a borrowed pointer, or null when no workspace owns the path and none may be created.
Workspace* Server::Impl::workspace_of(std::string_view path, bool create) {
  Workspace* best = nullptr;
  for (auto& workspace : workspaces_) {
    // Roots that own the same path lie one inside the other, so the longest is the deepest: with
    // /s and /s/a both owning /s/a/x.pvd, /s/a wins. Of two equal roots the first in the list
    // stays.
    if (workspace->owns(path) &&
        (best == nullptr || workspace->root().size() > best->root().size())) {
      best = workspace.get();
    }
  }
  if (best != nullptr || !create) return best;
  // A story file opened outside every folder is a story of its own.
  if (!path.ends_with(".pvd")) return nullptr;
  // The file's own path becomes the root. The new workspace has not been read; the caller
  // schedules that.
  workspaces_.push_back(std::make_unique<Workspace>(std::string(path)));
  return workspaces_.back().get();
}

// The one way a reading gets into the queue for later. Causes merge: paths add up, a request for
// the whole story sticks, and the due time only moves later.
void Server::Impl::schedule_read(Workspace& workspace, Clock::time_point due,
                                 std::optional<std::string> path) {
  auto [it, added] = reads_.try_emplace(&workspace);
  PendingRead& pending = it->second;
  // A new entry takes `due` as given, since its own is still the default. For an existing one the
  // later time wins: with a reading due at 500 ms, a save at 300 ms leaves it at 500.
  pending.due = added ? due : std::max(pending.due, due);
  if (path) {
    pending.paths.insert(std::move(*path));
  } else {
    pending.whole = true;
  }
  // What the analysis would find is out of date: it stops.
  analyst_.cancel(&workspace);
  // Leaving the set makes collect drop a result that was already finished when the cancel came.
  // The analysis is not lost: read schedules a new one after the coming reading.
  analysing_.erase(&workspace);
  analyses_.erase(&workspace);
}

// Chooses between reading now and waiting for the typing to pause. With a debounce of 300 ms and a
// last reading at 1000, an edit at 1350 is read at once; one at 1100 is due at 1400, and another
// at 1200 moves that to 1500.
void Server::Impl::schedule_edit(Workspace& workspace, std::string path, Clock::time_point now) {
  // At once when the server has been idle for the debounce (the first edit
  // of a burst), else when the burst has paused that long.
  const auto debounce = std::chrono::milliseconds(settings_.debounce_ms);
  // Both lookups come before schedule_read, which adds an entry to reads_: afterwards the
  // workspace would never look idle. Without a last reading and with nothing pending, it counts as
  // idle.
  const auto pending = reads_.find(&workspace);
  const auto last = last_read_.find(&workspace);
  const bool idle =
      pending == reads_.end() && (last == last_read_.end() || now - last->second >= debounce);
  schedule_read(workspace, idle ? now : now + debounce, std::move(path));
  // Sets the time outright, because schedule_read would keep a later one left by an earlier cause.
  if (!idle) reads_[&workspace].due = now + debounce;
}

// Does one reading, renews the stamps and schedules the analysis. It does not publish; both
// callers do that next.
void Server::Impl::read(Workspace& workspace, const PendingRead& pending) {
  // Compared after the reading: read_again may turn into a reading of the whole story, and then
  // all stamps have to be taken anew, not just those of `paths`.
  const std::uint64_t whole_reads = workspace.reads();
  // Single files can be read again only on top of a whole reading, so the first is always whole,
  // whatever was asked for.
  if (pending.whole || !workspace.was_read()) {
    workspace.read(store_, settings_, stamp_);
  } else {
    for (const std::string& path : pending.paths) {
      workspace.read_again(store_, path, settings_, stamp_);
    }
  }
  // A file that the walk did not know read the whole story again.
  stamp(workspace, workspace.reads() != whole_reads, pending.paths);
  // Taken after the work, so a slow reading uses up neither the debounce nor the analysis delay.
  const auto now = Clock::now();
  last_read_[&workspace] = now;
  analyses_[&workspace] = now + std::chrono::milliseconds(settings_.analysis_delay_ms);
}

// Brings a workspace up to date before a request is answered, without waiting for the debounce. It
// may read twice: once for what is pending, once more for the requested file.
void Server::Impl::settle(Workspace& workspace, std::optional<std::string_view> path) {
  if (const auto it = reads_.find(&workspace); it != reads_.end()) {
    // Taken out of the queue before reading, so run_due will not do the same work again and an
    // analysis is not held back by it.
    const PendingRead pending = std::move(it->second);
    reads_.erase(it);
    read(workspace, pending);
    publish(workspace);
  } else if (!workspace.was_read()) {
    read(workspace, PendingRead{Clock::now(), true, {}});
    publish(workspace);
  }
  // Checked even after a reading above, which may have covered other paths only.
  if (path && !workspace.reading().current(store_, *path)) {
    read(workspace, PendingRead{Clock::now(), false, {std::string(*path)}});
    publish(workspace);
  }
}

// Sends one notification for each file in diagnostic_updates. An empty list still goes out, as
// that is how the protocol clears a file's earlier diagnostics.
void Server::Impl::publish(Workspace& workspace) {
  for (auto& [path, diagnostics] : workspace.diagnostic_updates()) {
    json params{{"uri", store_.uri_of(path)}, {"diagnostics", to_json(diagnostics, store_)}};
    // Only a document the store holds has a version; for other files the member is left out.
    if (const Document* document = store_.find(path)) params["version"] = document->version;
    send_(notification_body("textDocument/publishDiagnostics", params));
  }
}

// Used when a folder is removed. A result of its analysis that still turns up is harmless to
// collect, which looks the address up in analysing_ before it uses it.
void Server::Impl::forget(Workspace* workspace) {
  reads_.erase(workspace);
  analyses_.erase(workspace);
  analysing_.erase(workspace);
  analyst_.cancel(workspace);
  last_read_.erase(workspace);
  stamps_.erase(workspace);
  std::erase_if(waiting_, [&](const Waiting& waiting) {
    // The predicate also sends. That works because erase_if asks it once for each element, so
    // every removed request gets one answer. Here it is an empty list, since a request may not go
    // unanswered.
    if (waiting.workspace != workspace) return false;
    send_(response_body(waiting.id, json::array()));
    return true;
  });
}

// Never creates a workspace: only opening a document does that.
Server::Impl::Target Server::Impl::target_of(const DocumentRef& document) {
  Target target;
  target.path = document.path;
  target.workspace = workspace_of(document.path, false);
  if (target.workspace != nullptr) {
    // Must come before the lookup: settling may read the files again, and a ReadFile found earlier
    // would belong to the old reading.
    settle(*target.workspace, target.path);
    target.file = target.workspace->reading().find(target.path);
  }
  return target;
}

// Needs a target whose file is not null, which at_position has checked. The position is measured
// in the text as it was read, the same text the symbols' offsets refer to.
tl::expected<std::size_t, ResponseError> Server::Impl::offset_of(const Target& target,
                                                                 Position position) {
  const auto offset = target.file->text->lines.offset(position);
  if (!offset) {
    return tl::unexpected(invalid_params(fmt::format("The position {}:{} lies beyond the document",
                                                     position.line, position.character)));
  }
  return *offset;
}

Server::Impl::RequestResult Server::Impl::document_symbol(const json& params, const json& /*id*/,
                                                          bool& /*answered*/) {
  auto document = document_of(params);
  if (!document) return tl::unexpected(document.error());
  const Target target = target_of(*document);
  // Tests the workspace and not the file; document_symbols is given the path and looks for itself.
  if (target.workspace == nullptr) return json::array();
  return to_json(document_symbols(*target.workspace, target.path));
}

Server::Impl::RequestResult Server::Impl::workspace_symbol(const json& params, const json& /*id*/,
                                                           bool& /*answered*/) {
  // A missing query stays empty; one of another type is refused.
  std::string query;
  if (const json* given = member(params, "query")) {
    if (!given->is_string()) return tl::unexpected(invalid_params("\"query\" must be a string"));
    query = given->get<std::string>();
  }
  std::vector<WorkspaceSymbol> out;
  for (auto& workspace : workspaces_) {
    // Every workspace is brought up to date first, so this request can set off a reading of each
    // story that has one pending.
    settle(*workspace);
    workspace_symbols(*workspace, query, kMaxWorkspaceSymbols, out);
  }
  return to_json(out, store_);
}

// Does not go through at_position, since it measures the position in the editor's text and not in
// the reading. The two differ when checking on save: typed text is in the store but not yet in the
// story.
Server::Impl::RequestResult Server::Impl::completion(const json& params, const json& /*id*/,
                                                     bool& /*answered*/) {
  auto at = position_of(params);
  if (!at) return tl::unexpected(at.error());
  const Target target = target_of(at->document);
  // The line as the editor holds it now.
  const Document* document = store_.find(at->document.path);
  // A document that is not open is read through the store. When that gives nothing, the index is
  // built on an empty text. The shared pointer stays in scope because `lines` is built from a view
  // of the string.
  const std::shared_ptr<const std::string> text =
      document != nullptr ? document->text : store_.read(at->document.path);
  const LineIndex lines(text ? std::string_view(*text) : std::string_view(),
                        LineIndex::Ends::Protocol);
  // Checked before the workspace, so here a bad position is an error even in a document outside
  // every story.
  const auto offset = lines.offset(at->position);
  if (!offset) {
    return tl::unexpected(invalid_params(fmt::format("The position {}:{} lies beyond the document",
                                                     at->position.line, at->position.character)));
  }
  if (target.workspace == nullptr) return json{{"isIncomplete", false}, {"items", json::array()}};
  // The cursor is passed as bytes within its line: with a line starting at byte 40 and an offset
  // of 47, completion gets 7.
  const std::size_t line_start = lines.start(at->position.line);
  return to_json(lsp::completion(*target.workspace, target.path, lines.line(at->position.line),
                                 *offset - line_start));
}

Server::Impl::RequestResult Server::Impl::hover(const json& params, const json& /*id*/,
                                                bool& /*answered*/) {
  return at_position(params, json(nullptr),
                     [&](const Target& target, std::size_t offset) -> RequestResult {
                       // The qualifier is needed: inside the class the plain name means this
                       // handler, which hides the free function. The same holds for the handlers
                       // below.
                       const auto found = lsp::hover(*target.workspace, target.path, offset);
                       return found ? to_json(*found) : json(nullptr);
                     });
}

Server::Impl::RequestResult Server::Impl::definition(const json& params, const json& /*id*/,
                                                     bool& /*answered*/) {
  return at_position(params, json(nullptr),
                     [&](const Target& target, std::size_t offset) -> RequestResult {
                       const auto found = lsp::definition(*target.workspace, target.path, offset);
                       return found ? to_json(*found, store_) : json(nullptr);
                     });
}

Server::Impl::RequestResult Server::Impl::references(const json& params, const json& /*id*/,
                                                     bool& /*answered*/) {
  // The declaration is included unless the client says false; a missing or non-boolean value
  // leaves it so.
  bool declaration = true;
  if (const json* context = member(params, "context")) {
    if (const json* include = member(*context, "includeDeclaration");
        include && include->is_boolean()) {
      declaration = include->get<bool>();
    }
  }
  return at_position(params, json::array(),
                     [&](const Target& target, std::size_t offset) -> RequestResult {
                       json out = json::array();
                       for (const Location& location : lsp::references(
                                *target.workspace, target.path, offset, declaration)) {
                         out.push_back(to_json(location, store_));
                       }
                       return out;
                     });
}

Server::Impl::RequestResult Server::Impl::prepare_rename(const json& params, const json& /*id*/,
                                                         bool& /*answered*/) {
  return at_position(params, json(nullptr),
                     [&](const Target& target, std::size_t offset) -> RequestResult {
                       const auto prepared =
                           lsp::prepare_rename(*target.workspace, target.path, offset);
                       return prepared ? to_json(*prepared) : json(nullptr);
                     });
}

Server::Impl::RequestResult Server::Impl::rename(const json& params, const json& /*id*/,
                                                 bool& /*answered*/) {
  // Parsed here only to settle which error is reported: with both a bad position and a missing
  // name, the position comes first. at_position parses it again.
  if (auto at = position_of(params); !at) return tl::unexpected(at.error());
  auto new_name = string_member(params, "newName");
  if (!new_name) return tl::unexpected(new_name.error());
  return at_position(params, json(nullptr),
                     [&](const Target& target, std::size_t offset) -> RequestResult {
                       auto edits = lsp::rename(*target.workspace, target.path, offset, *new_name);
                       // A refused rename is an error with its reason, so the user learns why; the
                       // plain null is left for documents outside every story.
                       if (!edits) {
                         return tl::unexpected(
                             ResponseError{ErrorCode::RequestFailed, edits.error()});
                       }
                       return to_json(*edits, store_);
                     });
}

// The one request that may be answered later. When the analysis is current it answers at once like
// the others.
Server::Impl::RequestResult Server::Impl::code_lens(const json& params, const json& id,
                                                    bool& answered) {
  auto document = document_of(params);
  if (!document) return tl::unexpected(document.error());
  const Target target = target_of(*document);
  if (target.workspace == nullptr) return json::array();
  // The lenses say what the analysis found: the request waits for an
  // analysis of the files as they are now.
  if (!target.workspace->analysis_current()) {
    // The id and path are copied, as the message is gone by the time the answer is sent.
    waiting_.push_back(Waiting{id, target.workspace, target.path});
    // One already scheduled keeps its delay and a running one is left to finish; only when neither
    // exists is one made due now. Without this the request could wait for an analysis that nobody
    // starts.
    if (!analyses_.contains(target.workspace) && !analysing_.contains(target.workspace)) {
      analyses_[target.workspace] = Clock::now();
    }
    answered = false;
    // A placeholder: with `answered` false, request does not send it.
    return json();
  }
  return to_json(code_lenses(*target.workspace, target.path));
}

// Answers those whose workspace now has a current analysis and leaves the others for a later
// collect. The workspace pointers hold because forget removes the entries of a workspace that
// goes.
void Server::Impl::answer_waiting() {
  std::erase_if(waiting_, [&](const Waiting& waiting) {
    if (!waiting.workspace->analysis_current()) return false;
    send_(response_body(waiting.id, to_json(code_lenses(*waiting.workspace, waiting.path))));
    return true;
  });
}

void Server::Impl::exit(json& /*params*/, Clock::time_point /*now*/) { exited_ = true; }

void Server::Impl::did_open(json& params, Clock::time_point now) {
  const json* document = member(params, "textDocument");
  if (document == nullptr) return;
  const std::string* uri = string_at(*document, "uri");
  // A pointer that may be written through, so the text can be moved into the store and not copied.
  // The member is tested first because operator[] on a JSON object would add a missing one.
  json* text = document->is_object() && document->contains("text") ? &params["textDocument"]["text"]
                                                                   : nullptr;
  if (uri == nullptr || text == nullptr || !text->is_string()) return;
  auto path = path_of_uri(*uri);
  if (!path) return;
  const json* version = member(*document, "version");
  // A version that is missing or no integer counts as 0. The store takes the text before anything
  // is scheduled, so the reading finds the editor's text.
  store_.open(*path, *uri,
              version != nullptr && version->is_number_integer() ? version->get<std::int64_t>() : 0,
              std::move(text->get_ref<std::string&>()));
  // The only call that may create a workspace. It still gives null for a file outside every folder
  // that is no story file; such a document stays in the store without being analysed.
  Workspace* workspace = workspace_of(*path, true);
  if (workspace == nullptr) return;
  // A file the walk has not met (a new buffer) calls for the walk again.
  const bool known = workspace->was_read() && workspace->reading().find(*path) != nullptr;
  schedule_read(*workspace, now, known ? std::optional<std::string>(*path) : std::nullopt);
}

void Server::Impl::did_change(json& params, Clock::time_point now) {
  const json* document = member(params, "textDocument");
  const json* changes = member(params, "contentChanges");
  // An empty list ends here, which the call of back() below relies on.
  if (document == nullptr || changes == nullptr || !changes->is_array() || changes->empty()) return;
  const std::string* uri = string_at(*document, "uri");
  if (uri == nullptr) return;
  auto path = path_of_uri(*uri);
  if (!path) return;
  // Full-text sync: the last change holds the whole text.
  json& last = params["contentChanges"].back();
  if (!last.is_object() || !last.contains("text") || !last["text"].is_string()) return;
  const json* version = member(*document, "version");
  // Recorded in both modes, so completion and the version sent with diagnostics follow the editor.
  // The last argument tells the store whether edits are checked as they come.
  store_.change(
      *path, version != nullptr && version->is_number_integer() ? version->get<std::int64_t>() : 0,
      std::move(last["text"].get_ref<std::string&>()), settings_.check_on_type);
  // Checking on save, the story is what was opened or last saved: an edit
  // reaches the reading only with its save.
  if (!settings_.check_on_type) return;
  if (Workspace* workspace = workspace_of(*path, false)) schedule_edit(*workspace, *path, now);
}

void Server::Impl::did_save(json& params, Clock::time_point now) {
  auto document = document_of(params);
  if (!document) return;
  // The store learns of the save before the reading is scheduled, as the reading goes through the
  // store.
  store_.save(document->path);
  if (Workspace* workspace = workspace_of(document->path, false)) {
    // Only the saved file is due, and without the debounce, unless a pending reading is due later.
    schedule_read(*workspace, now, document->path);
  }
}

void Server::Impl::did_close(json& params, Clock::time_point now) {
  auto document = document_of(params);
  if (!document) return;
  store_.close(document->path);
  // The file on disk, or none: the walk is read again.
  if (Workspace* workspace = workspace_of(document->path, false)) {
    schedule_read(*workspace, now, std::nullopt);
  }
  // Lenses for a closed document have nobody to show them to, but the requests must still be
  // answered: an empty list goes out at once.
  std::erase_if(waiting_, [&](const Waiting& waiting) {
    if (waiting.path != document->path) return false;
    send_(response_body(waiting.id, json::array()));
    return true;
  });
}

void Server::Impl::did_change_configuration(json& params, Clock::time_point now) {
  // Without a "settings" member the values stay, yet the stories are read again all the same.
  if (const json* settings = member(params, "settings")) apply_settings(*settings);
  if (settings_.check_on_type) store_.check_all();
  // The whole of each story, since a setting such as the aspect file can change what a reading
  // finds anywhere in it.
  for (auto& workspace : workspaces_) schedule_read(*workspace, now, std::nullopt);
}

// Does not look at which files changed: every story is read whole. Each further notification moves
// the due time later, so a burst, such as a switch of branches, ends in one reading.
void Server::Impl::did_change_watched_files(json& /*params*/, Clock::time_point now) {
  const auto debounced = now + std::chrono::milliseconds(settings_.debounce_ms);
  for (auto& workspace : workspaces_) schedule_read(*workspace, debounced, std::nullopt);
}

void Server::Impl::did_change_workspace_folders(json& params, Clock::time_point now) {
  const json* event = member(params, "event");
  if (event == nullptr) return;
  // Removals come before additions, so a folder named in both is dropped and then made anew.
  if (const json* removed = member(*event, "removed"); removed && removed->is_array()) {
    for (const json& folder : *removed) {
      const std::string* uri = string_at(folder, "uri");
      auto path = uri != nullptr ? path_of_uri(*uri) : std::nullopt;
      if (!path) continue;
      // Only an exact root matches; a folder that is no workspace is skipped.
      const auto it = std::find_if(workspaces_.begin(), workspaces_.end(),
                                   [&](const auto& w) { return w->root() == *path; });
      if (it == workspaces_.end()) continue;
      // Its files' diagnostics are withdrawn.
      for (const std::string& file : (*it)->withdraw_diagnostics()) {
        send_(
            notification_body("textDocument/publishDiagnostics",
                              json{{"uri", store_.uri_of(file)}, {"diagnostics", json::array()}}));
      }
      // While the workspace still exists: forget needs its address, and the erase that follows
      // destroys it.
      forget(it->get());
      workspaces_.erase(it);
    }
  }
  if (const json* added = member(*event, "added"); added && added->is_array()) {
    for (const json& folder : *added) {
      const std::string* uri = string_at(folder, "uri");
      auto path = uri != nullptr ? path_of_uri(*uri) : std::nullopt;
      if (!path) continue;
      workspaces_.push_back(std::make_unique<Workspace>(*path));
      schedule_read(*workspaces_.back(), now, std::nullopt);
    }
  }
}

// Looks for the request in waiting_ and answers it with an error. An id that is not there is
// ignored without a reply.
void Server::Impl::cancel_request(json& params, Clock::time_point /*now*/) {
  const json* id = member(params, "id");
  if (id == nullptr) return;
  // Only a request that waits can still be cancelled; the others were
  // answered as they came.
  std::erase_if(waiting_, [&](const Waiting& waiting) {
    // Compared as JSON values, so the number 7 does not cancel a request whose id is the text "7".
    if (waiting.id != *id) return false;
    send_(error_body(waiting.id,
                     ResponseError{ErrorCode::RequestCancelled, "The request was cancelled"}));
    return true;
  });
}

// Records the disk's state after a reading, for look_at_disk to compare with. Without a stamp
// function nothing is recorded and the disk is not polled.
void Server::Impl::stamp(Workspace& workspace, bool whole,
                         const std::set<std::string, std::less<>>& paths) {
  if (!stamp_) return;
  auto& stamps = stamps_[&workspace];
  // A path without a stamp is recorded as "-", so a file that appears later, or one that vanishes,
  // shows up as a change.
  const auto one = [&](const std::string& path) { stamps[path] = stamp_(path).value_or("-"); };
  if (whole) {
    // Paths the story no longer watches must go, or a change in them would keep causing readings.
    stamps.clear();
    for (const std::string& path : workspace.watched_paths()) one(path);
  } else {
    for (const std::string& path : paths) one(path);
  }
}

// Compares the recorded stamps with the disk and schedules what differs; it reads no story itself.
// The new stamps are recorded by the reading that follows.
void Server::Impl::look_at_disk(Workspace& workspace, Clock::time_point now) {
  const auto known = stamps_.find(&workspace);
  // Nothing to compare before the first reading, and with one pending the stamps are about to be
  // renewed anyway.
  if (known == stamps_.end() || reads_.contains(&workspace)) return;
  bool whole = false;
  // Collected first and scheduled after the loop, because one path that calls for the whole story
  // makes the single files needless.
  std::vector<std::string> files;
  for (const auto& [path, old] : known->second) {
    if (stamp_(path).value_or("-") == old) continue;
    const ReadFile* file = workspace.reading().find(path);
    // A folder, the aspect file, a story of one file: the walk again.
    if (file == nullptr || file->kept == nullptr) {
      whole = true;
      break;
    }
    files.push_back(path);
  }
  if (whole) {
    schedule_read(workspace, now, std::nullopt);
  } else {
    for (std::string& path : files) schedule_read(workspace, now, std::move(path));
  }
}

// One turn of the timed work, in a fixed order: readings, analyses, then the look at the disk. The
// caller passes the time, and only what is due by then is done.
Server::Clock::time_point Server::Impl::run_due(Clock::time_point now) {
  // Moved out of the queue first, so the map is not being walked while the readings run.
  std::vector<std::pair<Workspace*, PendingRead>> due;
  for (auto it = reads_.begin(); it != reads_.end();) {
    if (it->second.due <= now) {
      due.emplace_back(it->first, std::move(it->second));
      it = reads_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [workspace, pending] : due) {
    read(*workspace, pending);
    publish(*workspace);
  }
  // Analyses wait for a pause: none while a reading of the same story waits.
  for (auto it = analyses_.begin(); it != analyses_.end();) {
    Workspace* workspace = it->first;
    // Left in the map, not dropped, so it is tried again on a later call.
    if (it->second > now || reads_.contains(workspace)) {
      ++it;
      continue;
    }
    it = analyses_.erase(it);
    if (!workspace->was_read()) continue;
    // The input is put together here, on the calling thread; the analyst then works on it in its
    // own.
    analyst_.start(workspace, workspace->analysis_input(store_, settings_));
    // Without this entry collect would throw the result away.
    analysing_.insert(workspace);
  }
  // Runs after the readings above, so stamps they renewed do not count as changes. A change found
  // here is due at `now` and so shows in the time returned, which brings the caller back at once.
  if (stamp_ && now >= next_poll_) {
    next_poll_ = now + kDiskPoll;
    for (auto& workspace : workspaces_) look_at_disk(*workspace, now);
  }
  // Without polling there is no next look at the disk, so an hour is the upper limit; pending work
  // below brings it forward.
  Clock::time_point next = stamp_ ? next_poll_ : now + std::chrono::hours(1);
  for (const auto& [workspace, pending] : reads_) next = std::min(next, pending.due);
  for (const auto& [workspace, when] : analyses_) next = std::min(next, when);
  return next;
}

// Takes what the analyst has finished, shows it and then answers the lenses it was needed for.
void Server::Impl::collect() {
  for (Analyst::Result& result : analyst_.take()) {
    // The result names its story only by address. It is used as a key first and followed only once
    // analysing_ confirms that it is still wanted.
    auto* workspace = const_cast<Workspace*>(static_cast<const Workspace*>(result.story));
    if (!analysing_.erase(workspace)) continue;  // forgotten or read again since
    // A failed analysis is reported but still adopted below, like the others. The messages come
    // before adopt, which is given the analysis by move.
    if (!result.analysis->failure.empty()) {
      tell("The story could not be analysed: " + result.analysis->failure);
    }
    if (result.analysis->budget.refused) {
      tell(fmt::format("{}: the search keeps to {} states", *result.analysis->budget.refused,
                       result.analysis->budget.max_states));
    }
    for (const std::string& refused : result.analysis->refused_goals) tell(refused);
    workspace->adopt(std::move(result.analysis));
    publish(*workspace);
  }
  // After all results, and even when there were none.
  answer_waiting();
}

// Runs the pending work to its end without the debounce and the delays, and blocks until the
// analyst is idle.
void Server::Impl::flush() {
  // A reading schedules an analysis, whose end may answer requests: a few
  // rounds until nothing is left.
  for (int round = 0; round < 4; ++round) {
    const auto now = Clock::now();
    for (auto& [workspace, pending] : reads_) pending.due = now;
    for (auto& [workspace, when] : analyses_) when = now;
    static_cast<void>(run_due(now));
    analyst_.wait_idle();
    collect();
    if (reads_.empty() && analyses_.empty() && analysing_.empty()) break;
  }
}

Server::Server(const loader::FileSystem& disk, Send send, Stamp stamp, Wake wake)
    : impl_(std::make_unique<Impl>(disk, std::move(send), std::move(stamp), std::move(wake))) {}
// Defined here, where Impl is complete: the unique_ptr needs that to destroy it.
Server::~Server() = default;
// The server's boundary: what a reading or an answer throws (memory that ran
// out, a library's exception) ends that piece of work, never the server.
void Server::receive(std::string_view body, Clock::time_point now) {
  // Impl::receive already deals with what the handlers throw; this catches the rest, such as a
  // failure while an answer is built or sent.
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
    impl_->tell("The story could not be read");
    // The caller still needs a time. One poll interval from now leaves a pause before the next
    // try, where `now` would repeat the failure without rest.
    return now + kDiskPoll;
  }
}
void Server::collect() {
  try {
    impl_->collect();
  } catch (const std::exception&) {
    impl_->tell("The analysis could not be shown");
  }
}
void Server::flush() {
  try {
    impl_->flush();
  } catch (const std::exception&) {
    impl_->tell("The story could not be read");
  }
}
bool Server::exited() const { return impl_->exited_; }
// 0 only when exit came and shutdown had been requested; 1 otherwise, also while the server has
// not exited.
int Server::exit_status() const { return impl_->exited_ && impl_->shutdown_ ? 0 : 1; }
const Settings& Server::settings() const { return impl_->settings_; }
const std::vector<std::unique_ptr<Workspace>>& Server::workspaces() const {
  return impl_->workspaces_;
}

// A text that changes when the file does, or nullopt when stat fails, for instance because the
// file is gone. It is meant for comparing as equal or not, not for ordering.
std::optional<std::string> disk_stamp(std::string_view path) {
  struct stat info {};
  // Copied into a string because stat needs a terminating null, which a string_view does not
  // promise.
  if (::stat(std::string(path).c_str(), &info) != 0) return std::nullopt;
  // Seconds, nanoseconds, size and inode, as in "100.5:20:7". The inode tells apart a file that
  // was replaced by another of the same size and time.
  return fmt::format("{}.{}:{}:{}", info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_size,
                     info.st_ino);
}

}  // namespace plotweave::lsp
