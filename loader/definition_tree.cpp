// The walk over a definition tree, with an explicit stack of the directories
// it is inside of, so that a deep tree cannot overflow the call stack, and one
// path buffer that every entry's path is built in. Each directory is listed
// whole and its listing closed before the walk descends, so that the walk
// holds no descriptor per level and a tree deeper than the descriptor limit
// loads.
#include "loader/definition_tree.h"

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "loader/definition_file.h"
#include "loader/file_pieces.h"
#include "support/out_of_memory.h"
#include "support/utf8.h"

namespace plotweave::loader {

std::optional<std::string_view> extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string_view stem(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

namespace {

// One directory the walk is inside of, with the names of its entries that
// are still to be visited.
struct Level {
  std::string names;              // the entries' names, one after another
  std::vector<std::size_t> ends;  // where each name ends in `names`
  std::size_t next = 0;           // the next entry to visit
  bool broke_off = false;         // the listing failed after the last name
  std::size_t path_length;        // the directory's path is path[0, path_length)
  NameTree::Node node;            // the node of its stem (kRoot for the story root)
  std::uint64_t device;
  std::uint64_t inode;

  [[nodiscard]] std::string_view name(std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : ends[index - 1];
    return std::string_view(names).substr(begin, ends[index] - begin);
  }
};

class Walk {
 public:
  Walk(const FileSystem& file_system, StoryDraft& story, std::size_t buffer_size, ErrorSink* sink,
       LoadObserver* observer)
      : file_system_(file_system),
        story_(story),
        reader_(story, buffer_size),
        sink_(sink),
        observer_(observer) {
    if (sink_ != nullptr) reader_.recover_into(*sink_);
    if (observer_ != nullptr) reader_.observe_into(*observer_);
  }

  // From now on, the files of a tree are appended to `files` instead of read,
  // and a story that is a single file is read on `jobs` threads.
  void list_into(std::vector<TreeFile>& files, std::size_t jobs) {
    files_ = &files;
    jobs_ = jobs;
  }

  tl::expected<void, DefinitionError> run(std::string_view root) {
    find_ancestors(root);
    path_.assign(root);
    // The story root's own name is no segment of any event name.
    if (auto visited = visit(file_name(root), NameTree::kRoot, std::nullopt); !visited) {
      return visited;
    }
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.next == level.ends.size()) {
        // A listing that broke off fails where it broke off: at its
        // directory, once the entries it did yield have been visited.
        if (level.broke_off) {
          path_.resize(level.path_length);
          return fail(FailedToReadDirectory{});
        }
        levels_.pop_back();
        continue;
      }
      const std::string_view name = level.name(level.next++);
      path_.resize(level.path_length);
      if (!path_.empty() && path_.back() != '/') path_ += '/';
      path_ += name;
      // `name` lives in the level, which visit() may move by pushing a
      // deeper one; take what is needed first.
      const NameTree::Node parent = level.node;
      const std::size_t name_length = name.size();
      const std::string_view own_name = std::string_view(path_).substr(path_.size() - name_length);
      if (auto visited = visit(own_name, parent, stem(own_name)); !visited) return visited;
    }
    return {};
  }

 private:
  static std::string_view file_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
  }

  // The directories that hold the story root, up to the file system's root.
  void find_ancestors(std::string_view root) {
    std::string path(root);
    for (;;) {
      path += path.empty() || path.back() == '/' ? ".." : "/..";
      const auto status = file_system_.status(path);
      if (!status || status->kind != EntryKind::Directory) return;
      const std::pair<std::uint64_t, std::uint64_t> id{status->device, status->inode};
      if (!ancestors_.empty() && ancestors_.back() == id) return;  // "/.." is "/"
      ancestors_.push_back(id);
    }
  }

  // The exact walk ends at the first error; the recovering one records it
  // and goes on with the next entry.
  tl::expected<void, DefinitionError> fail(DefinitionErrorKind kind) const {
    if (sink_ != nullptr) {
      sink_->definition_error(DefinitionError{path_, std::move(kind)});
      return {};
    }
    return tl::unexpected(DefinitionError{path_, std::move(kind)});
  }

  // Loads the entry at path_, named `name`, below `parent`; `segment` is its
  // stem, or nothing for the story root.
  tl::expected<void, DefinitionError> visit(std::string_view name, NameTree::Node parent,
                                            std::optional<std::string_view> segment) {
    const auto status = file_system_.status(path_);
    if (!status) {
      // An entry whose path is longer than the system can look up lies in a
      // directory that cannot be read to the end; the story path itself is
      // a path that does not exist.
      if (status.error().path_too_long && segment) return fail(FailedToReadDirectory{});
      return fail(PathDoesNotExist{});
    }
    switch (status->kind) {
      case EntryKind::RegularFile: {
        if (extension(name) != std::optional<std::string_view>("pvd")) {
          if (observer_ != nullptr) {
            observer_->passed_over(PassedOverEntry{path_, name, PassedOver::NotDefinitionFile,
                                                   EntryKind::RegularFile, !segment});
          }
          return {};
        }
        if (files_ != nullptr && segment) {
          files_->push_back(TreeFile{path_, parent, std::string(*segment)});
          return {};
        }
        if (observer_ != nullptr) return read_observed(parent, segment);
        auto file = file_system_.open(path_);
        if (!file) return fail(FailedToOpenDefinitionFile{});
        const NameTree::Node node =
            segment ? story_.name_segments.add(parent, *segment) : NameTree::kRoot;
        story_.sources.enter_file(path_);
        const support::ReadingScope reading(path_);
        // The recovering load reads a single file on one thread.
        if (auto read = files_ != nullptr && !segment && sink_ == nullptr
                            ? read_single_file(story_, reader_, **file, path_, jobs_)
                            : reader_.read(**file, node, path_);
            !read) {
          return fail(Parsing{std::move(read.error())});
        }
        return {};
      }
      case EntryKind::Directory: {
        // A link back to a directory the walk is inside of would never end;
        // one up into a directory that holds the story (`..`, `/`) would walk
        // everything around the story before it came back.
        for (const Level& level : levels_) {
          if (level.device == status->device && level.inode == status->inode) {
            return fail(FailedToReadDirectory{});
          }
        }
        for (const auto& [device, inode] : ancestors_) {
          if (device == status->device && inode == status->inode) {
            return fail(FailedToReadDirectory{});
          }
        }
        auto listing = file_system_.list(path_);
        if (!listing) return fail(FailedToReadDirectory{});
        const NameTree::Node node =
            segment ? story_.name_segments.add(parent, *segment) : NameTree::kRoot;
        levels_.push_back(
            Level{{}, {}, 0, false, path_.size(), node, status->device, status->inode});
        read_listing(**listing, levels_.back(), observer_ != nullptr ? &not_utf8_ : nullptr);
        listing->reset();
        if (observer_ != nullptr) report_not_utf8();
        return {};
      }
      case EntryKind::Other:
        // Listed as a directory, which it is not; decided here from its kind,
        // so that a FIFO or a device is never opened.
        return fail(FailedToReadDirectory{});
    }
    return {};
  }

  // Reads a definition file of the walk whole, for the observer.
  tl::expected<void, DefinitionError> read_observed(NameTree::Node parent,
                                                    std::optional<std::string_view> segment) {
    const NameTree::Node node =
        segment ? story_.name_segments.add(parent, *segment) : NameTree::kRoot;
    story_.sources.enter_file(path_);
    const support::ReadingScope reading(path_);
    auto read = reader_.read_observed(file_system_, path_, node,
                                      segment ? FileRole::TreeFile : FileRole::SingleFile);
    if (read) return {};
    if (std::holds_alternative<DefinitionReader::FailedToOpen>(read.error())) {
      return fail(FailedToOpenDefinitionFile{});
    }
    return fail(Parsing{std::move(std::get<LineError>(read.error()))});
  }

  // The entries of the directory at path_ whose stem is not UTF-8, to the observer.
  void report_not_utf8() {
    const std::size_t length = path_.size();
    for (const std::string& name : not_utf8_) {
      if (!path_.empty() && path_.back() != '/') path_ += '/';
      path_ += name;
      std::optional<EntryKind> kind;
      if (const auto status = file_system_.status(path_)) kind = status->kind;
      observer_->passed_over(PassedOverEntry{path_, name, PassedOver::NameNotUtf8, kind, false});
      path_.resize(length);
    }
    not_utf8_.clear();
  }

  // Takes the names of the entries the walk will visit out of `listing`,
  // which is closed afterwards. Entries the listing cannot describe are
  // skipped without a word, and so are entries whose stem is not UTF-8
  // (their names go to `not_utf8` if it is given).
  static void read_listing(DirectoryListing& listing, Level& level,
                           std::vector<std::string>* not_utf8) {
    for (;;) {
      const tl::expected<std::optional<ListedEntry>, ListFailure> step = listing.next();
      if (!step) {
        level.broke_off = true;
        return;
      }
      const std::optional<ListedEntry>& entry = *step;
      if (!entry) return;
      if (!entry->has_value()) continue;
      const std::string_view name = **entry;
      if (!support::is_valid_utf8(stem(name))) {
        if (not_utf8 != nullptr) not_utf8->emplace_back(name);
        continue;
      }
      level.names += name;
      level.ends.push_back(level.names.size());
    }
  }

  const FileSystem& file_system_;
  StoryDraft& story_;
  DefinitionReader reader_;
  ErrorSink* sink_;
  LoadObserver* observer_;
  std::vector<std::string> not_utf8_;  // of the directory just listed, for the observer
  std::vector<TreeFile>* files_ = nullptr;
  std::size_t jobs_ = 1;
  std::string path_;
  std::vector<Level> levels_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ancestors_;  // device, inode
};

}  // namespace

tl::expected<void, DefinitionError> load_definition_path(const FileSystem& file_system,
                                                         StoryDraft& story, std::string_view path,
                                                         std::size_t buffer_size) {
  Walk walk(file_system, story, buffer_size, nullptr, nullptr);
  return walk.run(path);
}

tl::expected<void, DefinitionError> load_definition_path(const FileSystem& file_system,
                                                         StoryDraft& story, std::string_view path,
                                                         LoadObserver& observer) {
  Walk walk(file_system, story, LineReader::kDefaultBufferSize, nullptr, &observer);
  return walk.run(path);
}

tl::expected<void, DefinitionError> list_definition_files(const FileSystem& file_system,
                                                          StoryDraft& story, std::string_view path,
                                                          std::vector<TreeFile>& files,
                                                          std::size_t jobs) {
  Walk walk(file_system, story, LineReader::kDefaultBufferSize, nullptr, nullptr);
  walk.list_into(files, jobs);
  return walk.run(path);
}

void load_definition_path(const FileSystem& file_system, StoryDraft& story, std::string_view path,
                          ErrorSink& sink, LoadObserver* observer,
                          std::vector<TreeFile>* files) {
  Walk walk(file_system, story, LineReader::kDefaultBufferSize, &sink, observer);
  if (files != nullptr) walk.list_into(*files, 1);
  static_cast<void>(walk.run(path));  // every error went to the sink
}

}  // namespace plotweave::loader
