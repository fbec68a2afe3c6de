// Cutting a definition file into pieces at level-1 headers as it is read, and
// reading the pieces as the whole file would be read: on several threads, each
// into an image merged in order, or one after another.
#include "loader/file_pieces.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

#include "loader/definition_file.h"
#include "loader/file_image.h"
#include "loader/load_error.h"
#include "loader/parallel_load.h"
#include "support/out_of_memory.h"

namespace plotweave::loader {

namespace {

// The fewest threads that read a file in pieces. On two, the images' own
// names and their merge cost more than the second thread gains (1.24 times
// the one-threaded time on two processors; 0.77 on three).
constexpr std::size_t kMinJobs = 3;

// The file is read this much at a time, which bounds what is left over after
// a cut and copied to the front of the next piece.
constexpr std::size_t kReadSize = std::size_t{256} * 1024;

// A piece read into an image of its own.
struct PieceImage {
  FileImage image;
  std::uint64_t first_line = 1;
  std::optional<LineError> error;         // the first error of its lines
  std::optional<LineError> finish_error;  // the refusal of the event of its last header
};

PieceImage read_piece_image(const FilePiece& piece, std::string_view path) {
  PieceImage out;
  out.first_line = piece.first_line;
  out.image.start_part(std::string(path), NameTree::kRoot, /*continues_file=*/true);
  DefinitionReader reader(out.image.draft);
  BytesFile lines(piece.bytes, piece.read_failed);
  if (auto read = reader.read_piece(lines, piece.first_line); !read) {
    out.error = std::move(read.error());
  } else if (auto finished = reader.finish_piece(); !finished) {
    out.finish_error = std::move(finished.error());
  }
  out.image.end_part();
  return out;
}

// The pieces and images wait in slots that the stages take under this lock.
std::mutex slots_lock;

// Decides, for the pieces in order, which images are merged, and finds the
// first error as the whole file gives it: a refusal of the last event of a
// piece waits for the next piece, whose first line, the header that ends
// that event, is read and checked before the event is finished.
class PieceMerge {
 public:
  enum class Step : std::uint8_t {
    Merge,  // the piece's image goes into the story
    Skip,   // the refusal of its last event waits for the next piece
    Stop,   // the outcome is known
  };

  [[nodiscard]] Step next(PieceImage& piece) {
    if (error_) return Step::Stop;
    if (waiting_) {
      const bool header_first = piece.error && piece.error->line == piece.first_line;
      error_ = header_first ? std::move(piece.error) : std::move(waiting_);
      return Step::Stop;
    }
    if (piece.error) {
      error_ = std::move(piece.error);
      return Step::Stop;
    }
    if (piece.finish_error) {
      waiting_ = std::move(piece.finish_error);
      return Step::Skip;
    }
    return Step::Merge;
  }

  // Whether an error decides the outcome already, whatever follows.
  [[nodiscard]] bool decided() const { return error_.has_value(); }

  [[nodiscard]] tl::expected<void, LineError> result() && {
    if (error_) return tl::unexpected(std::move(*error_));
    if (waiting_) return tl::unexpected(std::move(*waiting_));
    return {};
  }

 private:
  std::optional<LineError> error_;
  std::optional<LineError> waiting_;
};

}  // namespace

FilePieces::FilePieces(File& file, std::size_t piece_size, std::size_t max_window)
    : file_(file),
      piece_size_(std::max<std::size_t>(piece_size, 1)),
      window_bytes_(max_window > SIZE_MAX / piece_size_ ? SIZE_MAX : piece_size_ * max_window) {}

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

FilePiece FilePieces::take_rest(bool declarations) {
  FilePiece piece;
  piece.first_line = next_line_;
  piece.declarations = declarations;
  piece.bytes = std::move(pending_);
  piece.rest_of_file = true;
  pending_.clear();
  finished_ = true;
  return piece;
}

tl::expected<std::size_t, ReadFailure> RestOfFile::read(std::span<char> buffer) {
  if (served_ < bytes_.size()) {
    const std::size_t count = std::min(buffer.size(), bytes_.size() - served_);
    std::memcpy(buffer.data(), bytes_.data() + served_, count);
    served_ += count;
    if (served_ == bytes_.size()) std::string().swap(bytes_);
    return count;
  }
  return file_.read(buffer);
}

std::optional<FilePiece> FilePieces::next() {
  if (finished_) return std::nullopt;
  if (!declarations_done_) {
    declarations_done_ = true;
    for (;;) {
      if (const auto header = find_header(0, false)) return take(*header, true);
      if (at_end_) return take(pending_.size(), true);
      if (pending_.size() > window_bytes_) return take_rest(true);
      read_more();
    }
  }
  for (;;) {
    if (pending_.size() > piece_size_) {
      if (const auto cut = find_header(piece_size_, true)) return take(*cut, false);
    }
    if (at_end_) break;
    if (pending_.size() > window_bytes_) return take_rest(false);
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

tl::expected<void, LineError> read_single_file(StoryDraft& story, DefinitionReader& reader,
                                               File& file, std::string_view path, std::size_t jobs,
                                               std::size_t piece_size) {
  if (jobs < kMinJobs) return reader.read(file, NameTree::kRoot);
  FilePieces pieces(file, piece_size);
  {
    std::optional<FilePiece> declarations = pieces.next();
    if (declarations->rest_of_file) {
      // No header within the window: the file as one thread reads it.
      RestOfFile rest(std::move(declarations->bytes), file);
      return reader.read(rest, NameTree::kRoot);
    }
    BytesFile lines(declarations->bytes, declarations->read_failed);
    if (auto read = reader.read(lines, NameTree::kRoot); !read) return read;
  }
  std::optional<FilePiece> first = pieces.next();
  if (!first) return {};
  if (first->rest_of_file) {
    RestOfFile rest(std::move(first->bytes), file);
    if (auto read = reader.read_piece(rest, first->first_line); !read) return read;
    return reader.finish_piece();
  }
  std::optional<FilePiece> second = pieces.next();
  if (!second) {
    BytesFile lines(first->bytes, first->read_failed);
    if (auto read = reader.read_piece(lines, first->first_line); !read) return read;
    return reader.finish_piece();
  }
  // A piece that is the start of the rest of the file ends the pipeline and
  // is read on after it, on this thread.
  std::optional<FilePiece> rest;

  // Pieces in flight: one per thread. An image takes several times the
  // bytes of its piece (every name it meets, with its places), and the merge
  // on one thread sets the pace, so more pieces in flight would only wait,
  // held in memory.
  const std::size_t threads = std::max<std::size_t>(jobs, 1);
  PieceMerge merge;
  EventRoom room(story, 0);
  std::atomic<bool> done{false};
  // The stages pass piece numbers; the pieces and images themselves wait
  // in `slots`, taken under the lock.
  struct Slot {
    std::unique_ptr<FilePiece> piece;
    std::unique_ptr<PieceImage> image;
    std::optional<ImageIds> ids;        // once its names are merged
    std::optional<ImageEvents> events;  // once its events are translated
    EventRoom::Placement placement;
  };
  std::deque<Slot> slots;
  const auto locked = [](auto&& step) {
    const std::lock_guard lock(slots_lock);
    return step();
  };
  ImageStages stages;
  // The pieces in order; the last stage's, once the outcome is known.
  stages.hand_out = [&]() -> std::optional<std::size_t> {
    const support::ReadingScope reading(path);
    std::optional<FilePiece> piece;
    if (first) {
      piece = std::exchange(first, std::nullopt);
    } else if (second) {
      piece = std::exchange(second, std::nullopt);
    } else if (!done.load(std::memory_order_relaxed)) {
      piece = pieces.next();
    }
    if (piece && piece->rest_of_file) rest = std::exchange(piece, std::nullopt);
    if (!piece) return std::nullopt;
    auto owned = std::make_unique<FilePiece>(std::move(*piece));
    return locked([&] {
      slots.push_back(Slot{std::move(owned), nullptr, std::nullopt, std::nullopt, {}});
      return slots.size() - 1;
    });
  };
  stages.read = [&](std::size_t number) {
    const support::ReadingScope reading(path);
    std::unique_ptr<FilePiece> piece = locked([&] { return std::move(slots[number].piece); });
    auto image = std::make_unique<PieceImage>(read_piece_image(*piece, path));
    piece.reset();
    locked([&] { slots[number].image = std::move(image); });
  };
  stages.merge_names = [&](std::size_t number) {
    const support::ReadingScope reading(path);
    PieceImage& image = *locked([&] { return slots[number].image.get(); });
    const PieceMerge::Step step = merge.next(image);
    if (step == PieceMerge::Step::Stop) done.store(true, std::memory_order_relaxed);
    if (step != PieceMerge::Step::Merge) return;
    // An image without an error of its own always merges.
    ImageIds ids = *merge_image_names(story, image.image);
    const EventRoom::Placement placement = room.place(image.image);
    locked([&] {
      slots[number].ids = std::move(ids);
      slots[number].placement = placement;
    });
  };
  stages.translate = [&](std::size_t number) {
    const auto [image, ids, placement] = locked([&] {
      return std::tuple(slots[number].image.get(), &slots[number].ids, slots[number].placement);
    });
    if (!*ids) return;
    ImageEvents events = placement.in_room
                             ? write_image_events(story, image->image, **ids, placement.at)
                             : translate_image_events(image->image, **ids);
    locked([&] { slots[number].events = std::move(events); });
  };
  stages.merge_events = [&](std::size_t number) {
    const support::ReadingScope reading(path);
    const auto [image, ids, events, placement] = locked([&] {
      return std::tuple(slots[number].image.get(), &slots[number].ids, &slots[number].events,
                        slots[number].placement);
    });
    if (!*events) return;
    if (!(*events)->written_end) room.make_room(story, placement);
    append_image_events(story, image->image, **ids, **events);
  };
  stages.drop = [&](std::size_t number) {
    struct Taken {
      std::unique_ptr<PieceImage> image;
      std::optional<ImageIds> ids;
      std::optional<ImageEvents> events;
    };
    // Freed outside the lock.
    const Taken taken = locked([&] {
      return Taken{std::move(slots[number].image), std::exchange(slots[number].ids, std::nullopt),
                   std::exchange(slots[number].events, std::nullopt)};
    });
  };
  run_image_stages(threads, threads, stages);
  if (rest && !merge.decided()) {
    // Read into the story as the pieces before it were merged, its outcome
    // weighed as a piece's.
    PieceImage outcome;
    outcome.first_line = rest->first_line;
    RestOfFile lines(std::move(rest->bytes), file);
    if (auto rest_read = reader.read_piece(lines, rest->first_line); !rest_read) {
      outcome.error = std::move(rest_read.error());
    } else if (auto finished = reader.finish_piece(); !finished) {
      outcome.finish_error = std::move(finished.error());
    }
    (void)merge.next(outcome);
  }
  return std::move(merge).result();
}

tl::expected<void, LineError> read_in_pieces(DefinitionReader& reader, File& file,
                                             std::size_t piece_size) {
  FilePieces pieces(file, piece_size);
  std::optional<FilePiece> piece = pieces.next();  // the declaration lines
  if (piece->rest_of_file) {
    RestOfFile rest(std::move(piece->bytes), file);
    return reader.read(rest, NameTree::kRoot);
  }
  {
    BytesFile declarations(piece->bytes, piece->read_failed);
    if (auto read = reader.read(declarations, NameTree::kRoot); !read) return read;
  }
  piece = pieces.next();
  while (piece) {
    if (piece->rest_of_file) {
      RestOfFile rest(std::move(piece->bytes), file);
      if (auto read = reader.read_piece(rest, piece->first_line); !read) return read;
      return reader.finish_piece();
    }
    {
      BytesFile lines(piece->bytes, piece->read_failed);
      if (auto read = reader.read_piece(lines, piece->first_line); !read) return read;
    }
    std::optional<FilePiece> following = pieces.next();
    if (auto finished = reader.finish_piece(); !finished) {
      // In the whole file, the header that begins the next piece is read,
      // and checked, before the event it ends is finished.
      if (following && following->rest_of_file) {
        // Its first line may be longer than the bytes held: read on from
        // the file up to its end, and check that line alone.
        RestOfFile rest(std::move(following->bytes), file);
        std::string head;
        bool failed = false;
        std::array<char, 4096> buffer{};
        while (head.find('\n') == std::string::npos) {
          const auto got = rest.read(buffer);
          if (!got) failed = true;
          if (!got || *got == 0) break;
          head.append(buffer.data(), *got);
        }
        const bool whole = head.find('\n') != std::string::npos;
        if (whole) head.resize(head.find('\n') + 1);
        BytesFile header(head, failed && !whole);
        if (auto read = reader.read_piece(header, following->first_line);
            !read && read.error().line == following->first_line) {
          return read;
        }
      } else if (following) {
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
