// One story of the workspace: its reading, its analysis, its diagnostics.
#include "lsp/workspace.h"

#include <algorithm>

#include "findings/build.h"
#include "lint/error_hints.h"
#include "loader/load_error.h"

namespace plotweave::lsp {

namespace {

// Keeps one story in step with its files and tells which diagnostics changed. A read finds the
// aspect file and fills `reading_`; `analysis_input` hands that reading to an analysis, and
// `adopt` takes the result back. `diagnostic_updates` then joins the errors of the reading with
// the warnings of the analysis and compares them, by generation numbers, with what `published_`
// says was last sent. Reading and analysis may drift apart, so warnings appear only for a file
// whose text is still the one analysed.
std::string_view parent_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // A slash at 0 is itself the parent: "/tale" gives "/", not an empty path, while "/w/tale" gives
  // "/w".
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

bool is_regular_file(const loader::FileSystem& file_system, std::string_view path) {
  const auto status = file_system.status(path);
  return status && status->kind == loader::EntryKind::RegularFile;
}

// The aspect file of the story at `root`: the setting's, else the first by
// name of the root folder's "*.aspects" files, else "ROOT.aspects" beside
// the root folder.
std::optional<std::string> aspect_path_of(const loader::FileSystem& file_system,
                                          const std::string& root, const Settings& settings) {
  // An empty setting counts as none. A path from the setting is returned without a look at the
  // disk; `read` checks its kind.
  if (settings.aspects && !settings.aspects->empty()) {
    return settings.aspects->front() == '/' ? *settings.aspects : root + "/" + *settings.aspects;
  }
  if (auto listing = file_system.list(root)) {
    std::vector<std::string> candidates;
    // A failed `next` ends the loop just as the end of the listing does, and the candidates found
    // so far still count. An entry that holds no name is skipped.
    for (auto entry = (*listing)->next(); entry && *entry; entry = (*listing)->next()) {
      // ".aspects" is 8 bytes long, so a file of just that name is passed over, while "a.aspects"
      // with 9 is taken.
      if (**entry && (**entry)->size() > 8 && (**entry)->ends_with(".aspects")) {
        candidates.emplace_back(***entry);
      }
    }
    // Sorted so that the choice does not hang on the order in which the folder is listed.
    std::sort(candidates.begin(), candidates.end());
    for (const std::string& candidate : candidates) {
      const std::string path = root + "/" + candidate;
      if (is_regular_file(file_system, path)) return path;
    }
  }
  // The root "/" has no name to extend; it would give "/.aspects".
  if (root.size() > 1) {
    const std::string beside = root + ".aspects";
    if (is_regular_file(file_system, beside)) return beside;
  }
  return std::nullopt;
}

// A loading error as the lint words it, from the one catalogue.
Problem error_problem(const loader::LoadDiagnostic& error) {
  Problem problem = problem_of(findings::lint_finding(lint::error_diagnostic(error)));
  // An aspect named twice in one way is shown where it is named again.
  if (error.repeated_aspect_line != 0) {
    problem.line = error.repeated_aspect_line;
    problem.column = 0;
  }
  return problem;
}

}  // namespace

bool Workspace::owns(std::string_view path) const {
  if (path == root_) return true;
  // Asked apart from the root, since the aspect file may lie outside it, as one beside the folder
  // does.
  if (reading_.aspect_path() && path == *reading_.aspect_path()) return true;
  if (path.size() > root_.size() && path.starts_with(root_)) {
    // The shared prefix must end at a folder's edge: with root "/w/tale", "/w/tale/a" belongs and
    // "/w/tales" does not. The root "/" already ends in the slash.
    return root_.ends_with('/') || path[root_.size()] == '/';
  }
  return false;
}

void Workspace::read(const DocumentStore& store, const Settings& settings, const Stamp& stamp) {
  ++reads_;
  // Cleared first, so that a refusal from an earlier read does not outlive the file that caused
  // it.
  refused_aspect_file_.reset();
  std::optional<std::string> aspect_path = aspect_path_of(store, root_, settings);
  // An aspect file that is no regular file (a device, a pipe, the server's
  // own input) is refused unread, as the checker refuses a device.
  if (aspect_path) {
    const auto status = store.status(*aspect_path);
    // Only a status that was obtained can refuse the file; without one the path goes on to
    // `reading_.read`.
    if (status && status->kind != loader::EntryKind::RegularFile) {
      loader::LoadDiagnostic refused;
      refused.file = *aspect_path;
      refused.error = loader::LoadError{
          loader::AspectFileError{loader::FailedToOpenAspectFile{}, *aspect_path}};
      refused_aspect_file_ = std::move(refused);
      // The reading now runs without an aspect file. The refusal lives on in its own member, which
      // marks the input as not loaded and is shown with the errors of the walk.
      aspect_path.reset();
    }
  }
  reading_.read(store, root_, aspect_path, stamp);
}

void Workspace::read_again(const DocumentStore& store, std::string_view path,
                           const Settings& settings, const Stamp& stamp) {
  // Falls back to a whole read when there is no reading yet or the reading cannot take the file
  // alone. Only that fallback raises `reads_`.
  if (reading_.empty() || !reading_.read_again(store, path, stamp)) read(store, settings, stamp);
}

AnalysisInput Workspace::analysis_input(const DocumentStore& store,
                                        const Settings& settings) const {
  AnalysisInput input{root_,
                      reading_.aspect_path(),
                      reading_.walk(),
                      reading_.files(),
                      reading_.first_tree_file(),
                      reading_.walk_errors().empty() && !refused_aspect_file_,
                      store,
                      settings};
  // `loaded` starts from the walk and the aspect file; one file with kept errors is enough to turn
  // it off.
  for (const ReadFile& file : reading_.files()) {
    if (file.kept != nullptr && !file.kept->errors.empty()) input.loaded = false;
  }
  return input;
}

// `analysis` must not be null. `warnings_` points into the analysis, so it is rebuilt whenever
// `analysis_` is replaced, and the shared pointer keeps its targets alive. The count is at least 1
// afterwards, which leaves 0 free to mean that no warnings are shown.
void Workspace::adopt(std::shared_ptr<const Analysis> analysis) {
  analysis_ = std::move(analysis);
  ++analyses_;
  warnings_.clear();
  for (const Problem& warning : analysis_->warnings) warnings_[warning.path].push_back(&warning);
}

bool Workspace::analysed_as_read(std::string_view path) const {
  if (!analysis_) return false;
  const ReadFile* file = reading_.find(path);
  if (file == nullptr) return false;
  const auto it = analysis_->texts.find(path);
  return it != analysis_->texts.end() && it->second == file->text;
}

bool Workspace::analysis_current() const {
  // The sizes catch a file that has gone: if a and b were analysed and only a is read now, the
  // loop alone would find nothing amiss.
  if (!analysis_ || analysis_->texts.size() != reading_.files().size()) return false;
  for (const ReadFile& file : reading_.files()) {
    if (!analysed_as_read(file.text->path)) return false;
  }
  return true;
}

std::vector<Problem> Workspace::errors_of(const ReadFile& file) const {
  std::vector<Problem> problems;
  if (file.kept == nullptr) return problems;
  // The hints read the error's line as the load read it.
  for (const loader::LoadDiagnostic& error : file.kept->errors) {
    problems.push_back(error_problem(error));
  }
  return problems;
}

std::vector<std::pair<std::string, std::vector<Diagnostic>>> Workspace::diagnostic_updates() {
  std::vector<std::pair<std::string, std::vector<Diagnostic>>> updates;
  // The errors of the walk (and of the aspect file and a story of one
  // file), by path.
  std::map<std::string, std::vector<const loader::LoadDiagnostic*>, std::less<>> walk_errors;
  for (const loader::LoadDiagnostic& error : reading_.walk_errors()) {
    walk_errors[error.file].push_back(&error);
  }
  if (refused_aspect_file_)
    walk_errors[refused_aspect_file_->file].push_back(&*refused_aspect_file_);
  std::map<std::string, Published, std::less<>> current;
  const auto publish = [&](const std::string& path, const ReadFile* file, Published state) {
    const auto walked = walk_errors.find(path);
    const auto warned = warnings_.find(path);
    const bool has_walk_errors = walked != walk_errors.end();
    // Warnings of an older text are held back, as their lines may no longer fit.
    const bool warnings_shown = warned != warnings_.end() && analysed_as_read(path);
    // A file takes the walk's generation only if it has walk errors, and the analysis count only
    // if it shows warnings. A new analysis, say 4 after 3, thus leaves a file without warnings at
    // 0 and unchanged.
    state.walk = has_walk_errors ? reading_.walk_generation() : 0;
    state.analysis = warnings_shown ? analyses_ : 0;
    const auto old = published_.find(path);
    const bool same = old != published_.end() && old->second.text == state.text &&
                      old->second.walk == state.walk && old->second.analysis == state.analysis;
    if (same) {
      // The old entry is carried over whole, because `state.empty` has not been worked out at this
      // point.
      current[path] = old->second;
      return;
    }
    std::vector<Problem> problems;
    std::size_t more = 0;
    if (has_walk_errors) {
      for (const loader::LoadDiagnostic* error : walked->second) {
        problems.push_back(error_problem(*error));
      }
      if (const auto it = reading_.more_walk_errors().find(path);
          it != reading_.more_walk_errors().end()) {
        more += it->second;
      }
    }
    if (file != nullptr) {
      std::vector<Problem> own = errors_of(*file);
      problems.insert(problems.end(), std::make_move_iterator(own.begin()),
                      std::make_move_iterator(own.end()));
      more += file->more_errors;
    }
    if (warnings_shown) {
      for (const Problem* warning : warned->second) problems.push_back(*warning);
    }
    // Errors that are only counted in `more` also keep a list from being empty.
    state.empty = problems.empty() && more == 0;
    const bool was_empty = old == published_.end() || old->second.empty;
    // A file never published counts as empty, so a file without problems is not announced; one
    // whose problems have just gone gets its empty list.
    if (!(state.empty && was_empty)) {
      updates.emplace_back(path, diagnostics_of(*this, file, problems, more));
    }
    current[path] = state;
  };
  for (const ReadFile& file : reading_.files()) {
    publish(file.text->path, &file, Published{file.generation, 0, 0, true});
  }
  // What remains are paths with walk errors that are not among the files read, such as a refused
  // aspect file. Those published above already include their walk errors.
  for (const auto& [path, errors] : walk_errors) {
    if (!current.contains(path)) publish(path, nullptr, Published{0, 0, 0, true});
  }
  // Paths that were shown before and have now left the story get an empty list, or their old
  // problems would stay on view.
  for (const auto& [path, state] : published_) {
    if (!current.contains(path) && !state.empty)
      updates.emplace_back(path, std::vector<Diagnostic>());
  }
  // Replaced last, since `publish` and the loop above still compare against the old entries.
  published_ = std::move(current);
  return updates;
}

std::vector<std::string> Workspace::withdraw_diagnostics() {
  std::vector<std::string> paths;
  for (const auto& [path, state] : published_) {
    if (!state.empty) paths.push_back(path);
  }
  // With nothing recorded, the next `diagnostic_updates` sends each list that has problems anew.
  published_.clear();
  return paths;
}

std::vector<std::string> Workspace::watched_paths() const {
  std::vector<std::string> paths = reading_.directories();
  if (reading_.aspect_path()) paths.push_back(*reading_.aspect_path());
  for (const ReadFile& file : reading_.files()) paths.push_back(file.text->path);
  // The aspect file found beside the root may come or go.
  paths.push_back(root_ + ".aspects");
  // The parent folder is watched as well, as a file appearing beside the root changes it.
  paths.emplace_back(parent_of(root_));
  return paths;
}

}  // namespace plotweave::lsp
