// A story that is one file, cut into pieces at level-1 headers: where the cuts
// fall, and that reading the pieces gives what reading the file whole gives.
#include "loader/file_pieces.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "loader/aspect_file.h"
#include "loader/definition_file.h"
#include "loader/load_error.h"
#include "loader/memory_file_system.h"
#include "loader/test_support.h"

namespace plotweave::loader {
namespace {

// "L<first line>[d]<bytes>" per piece, "!" after one after which reading failed.
// "R" before the bytes of a piece that is the start of the rest of the file.
std::vector<std::string> cut(std::string_view text, std::size_t piece_size,
                             MemoryFileOptions options = {}, std::size_t max_window = SIZE_MAX) {
  MemoryFileSystem files;
  files.add_file("story.pvd", text, options);
  auto file = files.open("story.pvd");
  FilePieces pieces(**file, piece_size, max_window);
  std::vector<std::string> out;
  while (auto piece = pieces.next()) {
    out.push_back("L" + std::to_string(piece->first_line) + (piece->declarations ? "d " : " ") +
                  (piece->rest_of_file ? "R" : "") + piece->bytes +
                  (piece->read_failed ? "!" : ""));
  }
  return out;
}

TEST(FilePieces, CutsOnlyBeforeLevelOneHeadersAtTheStartOfALine) {
  struct Case {
    std::string_view text;
    std::size_t piece_size;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"", 1, {"L1d "}},
      {"a: b\nc: d", 1, {"L1d a: b\nc: d"}},
      {"a: b\n# A\nx: 1\n# B\n", 1, {"L1d a: b\n", "L2 # A\nx: 1\n", "L4 # B\n"}},
      {"# A\nx: 1\n", 1, {"L1d ", "L1 # A\nx: 1\n"}},
      // Deeper headers, and number signs that do not start a line, stay inside.
      {"# A\n## B\nx # C\n #D\n###\n# E\n",
       1,
       {"L1d ", "L1 # A\n## B\nx # C\n #D\n###\n", "L6 # E\n"}},
      // The first header opens the first piece whatever its level.
      {"d\n## A\n# B\n", 1, {"L1d d\n", "L2 ## A\n", "L3 # B\n"}},
      {"# A\r\n#B\r\n\r\n#\r\n", 1, {"L1d ", "L1 # A\r\n", "L2 #B\r\n\r\n", "L4 #\r\n"}},
      // A last line of a lone number sign, without a line feed, is a header.
      {"# A\n#", 1, {"L1d ", "L1 # A\n", "L2 #"}},
      {"# A\n##", 1, {"L1d ", "L1 # A\n##"}},
      // Pieces hold at least piece_size bytes.
      {"# A\n# B\n# C\n# D\n", 6, {"L1d ", "L1 # A\n# B\n", "L3 # C\n# D\n"}},
      {"# A\n# B\n# C\n# D\n", 100, {"L1d ", "L1 # A\n# B\n# C\n# D\n"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cut(c.text, c.piece_size), c.pieces) << c.text;
    // Read a byte at a time, the file is cut the same.
    EXPECT_EQ(
        cut(c.text, c.piece_size,
            MemoryFileOptions{.unopenable = false, .fail_after = std::nullopt, .max_read = 1}),
        c.pieces)
        << c.text;
  }
}

// A line longer than the window is never held whole beside the reader's own
// copy: the rest of the file goes out as the start of one last piece, and
// RestOfFile reads on from the file where the pieces stopped.
TEST(FilePieces, BeyondTheWindowTheRestOfTheFileIsReadOnFromTheFile) {
  const std::string long_line = "y: " + std::string(200, 'a') + "\n";
  const std::string head = "# A\nx: 1\n";
  const std::string rest = "# B\n" + long_line + "# C\nz: 2\n";
  for (const std::size_t max_read : {std::size_t{1}, std::size_t{7}}) {
    MemoryFileSystem files;
    files.add_file(
        "story.pvd", head + rest,
        MemoryFileOptions{.unopenable = false, .fail_after = std::nullopt, .max_read = max_read});
    auto file = files.open("story.pvd");
    FilePieces pieces(**file, 8, 4);
    std::vector<FilePiece> out;
    while (auto piece = pieces.next()) out.push_back(std::move(*piece));
    ASSERT_EQ(out.size(), 3U) << max_read;
    EXPECT_EQ(out[1].bytes, head);
    ASSERT_TRUE(out[2].rest_of_file);
    EXPECT_EQ(out[2].first_line, 3U);
    EXPECT_LE(out[2].bytes.size(), 8U * 4 + 256 * 1024);
    RestOfFile rest_of_file(std::move(out[2].bytes), **file);
    std::string read;
    char buffer[5];
    for (;;) {
      const auto got = rest_of_file.read(buffer);
      ASSERT_TRUE(got.has_value());
      if (*got == 0) break;
      read.append(buffer, *got);
    }
    EXPECT_EQ(read, rest) << max_read;
  }
  // Declaration lines longer than the window: the whole file is the rest.
  const std::vector<std::string> whole =
      cut(long_line + "# A\n", 8,
          MemoryFileOptions{.unopenable = false, .fail_after = std::nullopt, .max_read = 1}, 4);
  ASSERT_EQ(whole.size(), 1U);
  EXPECT_TRUE(whole[0].starts_with("L1d Ry: aaa")) << whole[0];
}

TEST(FilePieces, AFailedReadEndsWithTheLastWholeLine) {
  const std::string_view text = "d\n# A\nx\n# B\ny\n";
  struct Case {
    std::size_t fail_after;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {0, {"L1d !"}},
      {1, {"L1d !"}},
      {2, {"L1d d\n!"}},
      {3, {"L1d d\n", "L2 !"}},  // the header's line is cut off
      {9, {"L1d d\n", "L2 # A\nx\n!"}},
      {12, {"L1d d\n", "L2 # A\nx\n", "L4 # B\n!"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cut(text, 1,
                  MemoryFileOptions{.unopenable = false,
                                    .fail_after = c.fail_after,
                                    .max_read = static_cast<std::size_t>(-1)}),
              c.pieces)
        << c.fail_after;
  }
}

// What reading gave: the error, or "ok" with the aspects and the events, with
// the line where each value was first named and each event written.
struct Outcome {
  std::string error;
  std::vector<std::string> aspects;
  std::vector<std::string> events;
  std::vector<std::uint32_t> event_lines;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  out << outcome.error << "\n";
  for (const auto& line : outcome.aspects) out << "  " << line << "\n";
  for (std::size_t i = 0; i < outcome.events.size(); ++i) {
    out << "  " << outcome.event_lines[i] << " " << outcome.events[i] << "\n";
  }
  return out;
}

// How a story that is one file is read.
enum class Way : std::uint8_t {
  Whole,       // by DefinitionReader::read
  OneByOne,    // in pieces one after another (read_in_pieces)
  InParallel,  // in pieces on several threads (read_single_file)
};

// `aspects`: the text of an aspect file read first, if any.
Outcome read_story(std::string_view text, Way way, std::size_t piece_size,
                   MemoryFileOptions options = {}, std::string_view aspects = {}) {
  MemoryFileSystem files;
  files.add_file("story.pvd", text, options);
  files.add_file("aspects.txt", aspects);
  auto file = files.open("story.pvd");
  StoryDraft draft;
  if (!aspects.empty() && !load_aspect_file(files, draft, "aspects.txt")) return {};
  draft.sources.enter_file("story.pvd");
  DefinitionReader reader(draft, 16);
  const auto read = [&] {
    switch (way) {
      case Way::Whole:
        return reader.read(**file, NameTree::kRoot);
      case Way::OneByOne:
        return read_in_pieces(reader, **file, piece_size);
      case Way::InParallel:
        break;
    }
    return read_single_file(draft, reader, **file, "story.pvd", 4, piece_size);
  }();
  Outcome outcome;
  // After an error the story is dropped, half built.
  outcome.error = read ? "ok" : to_string(read.error());
  if (!read) return outcome;
  const Story story = std::move(draft).finish();
  outcome.aspects = testing::describe_aspects(story);
  for (model::AspectId a = 0; a < outcome.aspects.size(); ++a) {
    for (model::ValueId v = 0; v < story.value_count(a); ++v) {
      outcome.aspects[a] += " @" + std::to_string(story.value_location(a, v).line);
    }
  }
  outcome.events = testing::describe_events(story);
  for (model::EventId id = 0; id < story.model().event_count(); ++id) {
    outcome.event_lines.push_back(story.event_location(id).line);
  }
  return outcome;
}

TEST(ReadInPieces, ErrorsAtTheCutsComeInTheOrderOfTheWholeFile) {
  struct Case {
    std::string_view text;
    std::string_view error;  // as reading the whole file gives it
  };
  const Case cases[] = {
      // A bad header that begins a piece is found before the refusal of the
      // event that it ends, the last of the piece before.
      {"# A\na: 1 > 2 & a: 2 > 3\n# B!\n", "Line 3: Invalid character '!' in event name"},
      {"# A\na: 1 > 2 & a: 2 > 3\n# B\n",
       "Line 2: Encountered conflicting conditions: Only one change per aspect is allowed for each "
       "event"},
      {"# A\na: 1 > 2 & a: 2 > 3\n# B\xff\n", "Line 3: Input error while parsing line"},
      // Line numbers go on across pieces.
      {"a: x\n\n# A\nb: 1\n\n# B\n\nb: 2 > 3 & b: 3 > 4\n# C\n",
       "Line 7: Encountered conflicting conditions: Only one change per aspect is allowed for each "
       "event"},
      {"a: x\n# A\nb: 1\n# B\nb: (\n# C\nb: (\n",
       "Line 5: Parsing expression failed: Condition before an opening bracket"},
      {"# A\nb: 1\n## B\n# C\n### D\n", "Line 5: Subheader without matching header"},
      {"a\n# A\n", "Line 1: Invalid aspect default: a"},
      {"# A\r\nb: 1\r\n# B\r\nb: 2\r\nc: \xc3\n", "Line 5: Input error while parsing line"},
  };
  for (const Case& c : cases) {
    const Outcome whole = read_story(c.text, Way::Whole, 0);
    EXPECT_EQ(whole.error, c.error);
    EXPECT_EQ(read_story(c.text, Way::OneByOne, 1), whole) << c.text;
    EXPECT_EQ(read_story(c.text, Way::InParallel, 1), whole) << c.text;
  }
}

// Random stories of declarations, headers of levels 1 to 3, paragraphs of
// conditions, with now and then a fault: a bad declaration, header, name,
// expression, byte, a refused event, or a read that fails.
std::string random_story(std::mt19937& random) {
  const auto chance = [&](unsigned permille) { return random() % 1000 < permille; };
  const auto pick = [&](std::initializer_list<std::string_view> options) {
    return std::string(*(options.begin() + random() % options.size()));
  };
  const std::string newline = chance(200) ? "\r\n" : "\n";
  std::string text;
  for (const std::string_view declaration : {"a: x", "b: 1", "c:", "é: ü"}) {
    if (chance(400)) text += std::string(chance(30) ? "b c" : declaration) + newline;
  }
  const std::size_t lines = random() % 40;
  std::size_t depth = 0;
  // Most paragraphs begin with a selector of their own, so that the ways of
  // an event mostly differ and events are not all refused.
  bool paragraph_start = true;
  std::size_t selectors = 0;
  for (std::size_t i = 0; i < lines; ++i) {
    const unsigned kind = i == 0 ? 0 : random() % 10;
    paragraph_start = paragraph_start || kind < 6;
    if (kind < 3) {
      std::size_t level = 1 + random() % (depth + 1);
      if (level > 3) level = 1;
      if (chance(10)) level = depth + 2;
      depth = level;
      text += std::string(level, '#') + (chance(500) ? " " : "") + pick({"A", "B", "C d", ""});
      if (chance(15)) text += "!";
    } else if (kind < 6) {
      text += pick({"", " ", "\t"});
    } else {
      if (paragraph_start && chance(900)) {
        const std::string k = std::to_string(selectors++);
        text += "s: p" + k + " > q" + k + " & ";
      }
      paragraph_start = false;
      text +=
          pick({"a: x", "b: 1 > 2", "c: > z", "é: ü | é: ", "e: 2; 3", "f: 1 # note", "g: y > x"});
      if (chance(100)) text += " & " + pick({"b: 3 > 4", "a: x", "c: w"});
      if (chance(10)) text += pick({" & (", "\xff", " &"});
    }
    text += newline;
  }
  if (chance(300) && !text.empty()) text.resize(text.size() - newline.size());
  return text;
}

TEST(ReadInPieces, RandomStoriesReadAsTheWholeFile) {
  std::mt19937 random(20261220);
  for (int round = 0; round < 1500; ++round) {
    const std::string text = random_story(random);
    MemoryFileOptions options;
    if (random() % 8 == 0) options.fail_after = random() % (text.size() + 1);
    if (random() % 4 == 0) options.max_read = 1 + random() % 7;
    const std::size_t piece_size = 1 + random() % 48;
    // Now and then aspects declared beforehand, with other defaults.
    const std::string_view aspects = random() % 3 == 0 ? "d: q\ng: x\n" : "";
    const Outcome whole = read_story(text, Way::Whole, 0, options, aspects);
    for (const Way way : {Way::OneByOne, Way::InParallel}) {
      ASSERT_EQ(read_story(text, way, piece_size, options, aspects), whole)
          << "piece size " << piece_size << (way == Way::InParallel ? " in parallel" : "")
          << ", story:\n"
          << text;
    }
  }
}

}  // namespace
}  // namespace plotweave::loader
