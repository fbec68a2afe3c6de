// A definition file that is a whole story, cut as it is read into pieces that
// can be parsed apart: its declaration lines first, then runs of lines that
// each begin at a level-1 header (which starts from an empty header stack),
// with the number of each piece's first line, so that line numbers carry on
// across pieces. Only a window of the file is held besides the pieces handed
// out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "loader/file_system.h"

namespace plotweave::loader {

class DefinitionReader;
struct LineError;
struct StoryDraft;

struct FilePiece {
  // Whole lines: every line ends in its line feed, except perhaps the last
  // line of the file.
  std::string bytes;
  std::uint64_t first_line = 1;  // the number of its first line
  // The lines before the file's first header line (perhaps none). Every
  // other piece begins with a header line: the first with the file's first
  // header, whatever its level, the others with a level-1 header.
  bool declarations = false;
  // Reading the file failed after these bytes: the line after them cannot
  // be read. No piece follows.
  bool read_failed = false;
  // No cut was found within FilePieces::kMaxWindow pieces' worth of bytes (a
  // line of many megabytes, say): the piece is only the start of the rest of
  // the file, which is read on from the file itself (see RestOfFile), on one
  // thread, so that a long line is never held twice. No piece follows.
  bool rest_of_file = false;
};

class FilePieces {
 public:
  static constexpr std::size_t kDefaultPieceSize = std::size_t{2} << 20;
  // The most bytes held in search of a cut, in pieces: beyond, the rest of
  // the file goes out as one piece that is read on from the file.
  static constexpr std::size_t kMaxWindow = 8;

  // Reads `file` (which must outlive this) and cuts it into pieces of at
  // least `piece_size` bytes where the lines allow (the last piece may be
  // smaller, and a piece ends only before a level-1 header).
  // Beyond `max_window` pieces' worth of bytes held without a cut, the rest
  // of the file goes out as one piece (FilePiece::rest_of_file).
  explicit FilePieces(File& file, std::size_t piece_size = kDefaultPieceSize,
                      std::size_t max_window = kMaxWindow);

  // The next piece, or nothing after the last. The first is always the
  // declaration lines.
  [[nodiscard]] std::optional<FilePiece> next();

 private:
  // Reads more of the file onto the end of pending_; false at its end or
  // after a failure.
  bool read_more();
  // Where the first header line at or after `from` begins, if it is known
  // from the bytes read (a line start at or after `from`); `level_one` asks
  // for a level-1 header.
  [[nodiscard]] std::optional<std::size_t> find_header(std::size_t from, bool level_one);
  FilePiece take(std::size_t end, bool declarations);
  FilePiece take_rest(bool declarations);

  File& file_;
  std::size_t piece_size_;
  std::size_t window_bytes_;  // the most bytes held in search of a cut
  std::string pending_;       // bytes read and not yet handed out, from a line's start
  std::size_t searched_ = 0;  // no header begins in pending_ before this, after its start
  std::uint64_t next_line_ = 1;
  bool declarations_done_ = false;
  bool at_end_ = false;  // nothing more will be read
  bool failed_ = false;  // reading failed after pending_'s bytes
  bool finished_ = false;
};

// The rest of a file after a piece with rest_of_file set: the piece's bytes,
// each handed out once and then freed, and then what `file` reads.
class RestOfFile final : public File {
 public:
  RestOfFile(std::string bytes, File& file) : bytes_(std::move(bytes)), file_(file) {}
  [[nodiscard]] tl::expected<std::size_t, ReadFailure> read(std::span<char> buffer) override;

 private:
  std::string bytes_;
  std::size_t served_ = 0;
  File& file_;
};

// A file over bytes in memory, for reading a piece; it fails after the bytes
// when `fail_at_end` is set.
class BytesFile final : public File {
 public:
  explicit BytesFile(std::string_view bytes, bool fail_at_end = false)
      : bytes_(bytes), fail_at_end_(fail_at_end) {}
  [[nodiscard]] tl::expected<std::size_t, ReadFailure> read(std::span<char> buffer) override;

 private:
  std::string_view bytes_;
  bool fail_at_end_;
};

// Reads `file`, the one definition file of a story, at `path`, into `story`
// on up to `jobs` threads, with exactly the result of reading it whole
// (DefinitionReader::read with NameTree::kRoot): the same story and the same
// first error. Its declaration lines are read first, by `reader` (which
// reads into `story`); then its pieces, each into an image of its own on any
// thread, are merged in order. A file of one piece is read by `reader`.
[[nodiscard]] tl::expected<void, LineError> read_single_file(
    StoryDraft& story, DefinitionReader& reader, File& file, std::string_view path,
    std::size_t jobs, std::size_t piece_size = FilePieces::kDefaultPieceSize);

// The first line of `piece`, with its line feed.
[[nodiscard]] std::string_view first_line_of(const FilePiece& piece);

// Reads `file`, the one definition file of a story, into the reader's story
// piece by piece, one after another, with exactly the result of reading it
// whole (DefinitionReader::read with NameTree::kRoot): the same story and the
// same first error.
[[nodiscard]] tl::expected<void, LineError> read_in_pieces(
    DefinitionReader& reader, File& file, std::size_t piece_size = FilePieces::kDefaultPieceSize);

}  // namespace plotweave::loader
