// Cutting a definition file into pieces at level-1 headers as it is read, and
// reading the pieces one after another as the whole file would be read.
#include "loader/file_pieces.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "loader/definition_file.h"
#include "loader/load_error.h"

namespace plotweave::loader {

namespace {

// The file is read this much at a time, which bounds what is left over after
// a cut and copied to the front of the next piece.
constexpr std::size_t kReadSize = std::size_t{256} * 1024;

}  // namespace

FilePieces::FilePieces(File& file, std::size_t piece_size)
    : file_(file), piece_size_(std::max<std::size_t>(piece_size, 1)) {}

bool FilePieces::read_more() {
  if (at_end_) return false;
  const std::size_t old = pending_.size();
  if (pending_.capacity() < old + kReadSize) {
    pending_.reserve(std::max(old + kReadSize, piece_size_ + 2 * kReadSize));
  }
  pending_.resize(old + kReadSize);
  const auto read = file_.read(std::span<char>(pending_.data() + old, kReadSize));
  if (!read) {
    // The line the failure cut off is never read: the failure is reported
    // at its number.
    pending_.resize(old);
    const std::size_t feed = pending_.rfind('\n');
    pending_.resize(feed == std::string::npos ? 0 : feed + 1);
    searched_ = std::min(searched_, pending_.size());
    failed_ = true;
    at_end_ = true;
    return false;
  }
  pending_.resize(old + *read);
  if (*read == 0) {
    at_end_ = true;
    return false;
  }
  return true;
}

std::optional<std::size_t> FilePieces::find_header(std::size_t from, bool level_one) {
  const std::size_t size = pending_.size();
  const auto is_header = [&](std::size_t start) -> std::optional<bool> {
    if (start >= size) return std::nullopt;  // not known yet
    if (pending_[start] != '#') return false;
    if (!level_one) return true;
    if (start + 1 >= size) {
      if (!at_end_) return std::nullopt;
      return true;  // a line of one number sign at the end of the file
    }
    return pending_[start + 1] != '#';
  };
  if (from == 0 && searched_ == 0) {
    // The first line of what is pending begins at its start.
    const auto header = is_header(0);
    if (!header) return std::nullopt;
    if (*header) return 0;
  }
  // A header begins after a line feed; searched_ is where to look on.
  std::size_t pos = std::max(searched_, from == 0 ? 0 : from - 1);
  for (;;) {
    const void* found = std::memchr(pending_.data() + pos, '\n', size - pos);
    if (found == nullptr) {
      searched_ = size;
      return std::nullopt;
    }
    const auto feed = static_cast<std::size_t>(static_cast<const char*>(found) - pending_.data());
    const auto header = is_header(feed + 1);
    if (!header) {
      searched_ = feed;  // decided once more bytes are read
      return std::nullopt;
    }
    if (*header) return feed + 1;
    pos = feed + 1;
  }
}

FilePiece FilePieces::take(std::size_t end, bool declarations) {
  FilePiece piece;
  piece.first_line = next_line_;
  piece.declarations = declarations;
  piece.bytes = std::move(pending_);
  pending_.assign(piece.bytes, end);
  piece.bytes.resize(end);
  searched_ = 0;
  next_line_ +=
      static_cast<std::uint64_t>(std::count(piece.bytes.begin(), piece.bytes.end(), '\n'));
  if (at_end_ && pending_.empty()) {
    piece.read_failed = failed_;
    finished_ = true;
  }
  return piece;
}

std::optional<FilePiece> FilePieces::next() {
  if (finished_) return std::nullopt;
  if (!declarations_done_) {
    declarations_done_ = true;
    for (;;) {
      if (const auto header = find_header(0, false)) return take(*header, true);
      if (at_end_) return take(pending_.size(), true);
      read_more();
    }
  }
  for (;;) {
    if (pending_.size() > piece_size_) {
      if (const auto cut = find_header(piece_size_, true)) return take(*cut, false);
    }
    if (at_end_) break;
    read_more();
  }
  if (pending_.empty() && !failed_) {
    finished_ = true;
    return std::nullopt;
  }
  return take(pending_.size(), false);
}

tl::expected<std::size_t, ReadFailure> BytesFile::read(std::span<char> buffer) {
  if (bytes_.empty() && fail_at_end_) return tl::unexpected(ReadFailure{});
  const std::size_t count = std::min(buffer.size(), bytes_.size());
  std::memcpy(buffer.data(), bytes_.data(), count);
  bytes_.remove_prefix(count);
  return count;
}

std::string_view first_line_of(const FilePiece& piece) {
  const std::string_view bytes = piece.bytes;
  const std::size_t feed = bytes.find('\n');
  return feed == std::string_view::npos ? bytes : bytes.substr(0, feed + 1);
}

tl::expected<void, LineError> read_in_pieces(DefinitionReader& reader, File& file,
                                             std::size_t piece_size) {
  FilePieces pieces(file, piece_size);
  std::optional<FilePiece> piece = pieces.next();  // the declaration lines
  {
    BytesFile declarations(piece->bytes, piece->read_failed);
    if (auto read = reader.read(declarations, NameTree::kRoot); !read) return read;
  }
  piece = pieces.next();
  while (piece) {
    {
      BytesFile lines(piece->bytes, piece->read_failed);
      if (auto read = reader.read_piece(lines, piece->first_line); !read) return read;
    }
    std::optional<FilePiece> following = pieces.next();
    if (auto finished = reader.finish_piece(); !finished) {
      // In the whole file, the header that begins the next piece is read,
      // and checked, before the event it ends is finished.
      if (following) {
        const std::string_view head = first_line_of(*following);
        BytesFile header(head, following->read_failed && head.size() == following->bytes.size());
        if (auto read = reader.read_piece(header, following->first_line);
            !read && read.error().line == following->first_line) {
          return read;
        }
      }
      return finished;
    }
    piece = std::move(following);
  }
  return {};
}

}  // namespace plotweave::loader
