// The editor's open documents over the files on disk: one store of their
// texts, each held once, which is also the file system that the server's
// reading of a story goes through. Lock, swap and backup files that editors
// leave beside the files they edit are passed over in listings.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "loader/file_system.h"
#include "loader/file_text.h"

namespace plotweave::lsp {

// Whether an entry named `name` is an editor's own file and never part of a
// story: a lock file ".#name", a swap file ".name.swp" (or ".swo", ".swx"...),
// a backup "name~".
[[nodiscard]] bool is_editor_file(std::string_view name);

// `path` with "." and ".." segments and repeated slashes taken out, as the
// walk of a story names its files; the path itself for a relative one.
[[nodiscard]] std::string normal_path(std::string_view path);

struct Document {
  std::string uri;  // as the client named it
  std::int64_t version = 0;
  // The text as the editor holds it now.
  std::shared_ptr<const std::string> text;
  // The text that checks read: the same text when the story is checked as
  // the author types; when it is checked on saving, the text as it was
  // opened or last saved.
  std::shared_ptr<const std::string> checked;
};

class DocumentStore final : public loader::FileSystem {
 public:
  // `disk` stays the caller's and must outlive the store.
  explicit DocumentStore(const loader::FileSystem& disk) : disk_(disk) {}

  // `path` is normalised (normal_path) and absolute.
  void open(const std::string& path, std::string uri, std::int64_t version, std::string text);
  // A new text of an open document; checked at once when `check_on_type`.
  // Nothing for a document that is not open.
  void change(std::string_view path, std::int64_t version, std::string text, bool check_on_type);
  // The document was saved: what the editor holds is what checks read.
  void save(std::string_view path);
  // Every document's text is what checks read (checking as the author types).
  void check_all();
  void close(std::string_view path);

  [[nodiscard]] const Document* find(std::string_view path) const;
  [[nodiscard]] const std::map<std::string, Document, std::less<>>& documents() const {
    return documents_;
  }
  // The URI under which the client knows the file at `path`: the open
  // document's, else the file's own.
  [[nodiscard]] std::string uri_of(std::string_view path) const;

  [[nodiscard]] tl::expected<loader::EntryStatus, loader::QueryFailure> status(
      std::string_view path) const override;
  [[nodiscard]] tl::expected<std::unique_ptr<loader::File>, loader::OpenFailure> open(
      std::string_view path) const override;
  [[nodiscard]] tl::expected<std::unique_ptr<loader::DirectoryListing>, loader::ListFailure> list(
      std::string_view path) const override;

  // The text that checks read at `path`: the open document's, or the file's
  // on disk, whole; nothing when it cannot be opened or read.
  [[nodiscard]] std::shared_ptr<const std::string> read(std::string_view path) const;

 private:
  const loader::FileSystem& disk_;
  std::map<std::string, Document, std::less<>> documents_;  // by normalised path
};

// A file read from a text in memory that others may hold too: an edit made
// later does not change what an open file reads.
[[nodiscard]] std::unique_ptr<loader::File> shared_text_file(
    std::shared_ptr<const std::string> text);

// Texts the load read already, served from memory (a null text cannot be opened),
// over `base` for everything else; so that each file is read once, whoever
// opens it.
class ReadTexts final : public loader::FileSystem {
 public:
  explicit ReadTexts(const loader::FileSystem& base) : base_(base) {}
  void add(std::string path, std::shared_ptr<const loader::FileText> text) {
    texts_.insert_or_assign(std::move(path), std::move(text));
  }

  [[nodiscard]] tl::expected<loader::EntryStatus, loader::QueryFailure> status(
      std::string_view path) const override;
  [[nodiscard]] tl::expected<std::unique_ptr<loader::File>, loader::OpenFailure> open(
      std::string_view path) const override;
  [[nodiscard]] tl::expected<std::unique_ptr<loader::DirectoryListing>, loader::ListFailure> list(
      std::string_view path) const override;

 private:
  const loader::FileSystem& base_;
  std::map<std::string, std::shared_ptr<const loader::FileText>, std::less<>> texts_;
};

// A file system that holds nothing: every path fails.
[[nodiscard]] const loader::FileSystem& no_files();

}  // namespace plotweave::lsp
