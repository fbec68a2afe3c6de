// What the load hands its observer: a transcript of every call on small
// stories of each shape (a tree, a single file with declarations, an aspect
// file, errors and what the recovering load passes over, entries the walk
// passes over, a read that fails), the names of random lines against the
// plain parser's own calls, and each file opened once.
#include "loader/load_observer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "loader/condition_names.h"
#include "loader/file_text.h"
#include "loader/load_story.h"
#include "loader/memory_file_system.h"
#include "loader/test_support.h"
#include "syntax/reference_parser.h"
#include "syntax/syntax_test_support.h"

namespace plotweave::loader {
namespace {

// Loads small in-memory stories with an observer attached and checks what the observer was told.
// Transcript turns the calls into strings, which the tests compare with expected lists; while
// doing so it checks that reported lines and names are the bytes their offsets point at. For that
// it keeps the text from file() and the lines from line(), so a file's call must come before its
// lines, and a line before the names in it. Other tests compare observed loads with unobserved
// ones, count file openings, and match the names kept by Names against those that PlainReader
// collects from the reference parser.
std::string_view role_name(NameRole role) {
  switch (role) {
    case NameRole::Aspect:
      return "aspect";
    case NameRole::Value:
      return "value";
    case NameRole::FromValue:
      return "from";
    case NameRole::ToValue:
      return "to";
    case NameRole::DeclaredAspect:
      return "declared";
    case NameRole::DeclaredDefault:
      return "default";
    case NameRole::EventSegment:
      return "segment";
  }
  // The switch has no default, so a compiler can warn when a new role is left out; this return
  // serves only values outside the enumerators.
  return "?";
}

// A missing id prints as a dash, so an aspect name, which carries no value id, ends in a pair such
// as "0,-".
std::string id_text(std::uint64_t id) { return id == kNoId ? "-" : std::to_string(id); }

// Every call as one line of text. Names are checked against their line.
class Transcript final : public LoadObserver {
 public:
  // Line calls are left out of the transcript unless asked for, which keeps the expected lists
  // short. They are still recorded and checked.
  explicit Transcript(bool with_lines = false) : with_lines_(with_lines) {}

  void file(const ObservedFile& file) override {
    // Indexed by the enumerator's number, so the order must stay that of FileRole.
    static constexpr std::string_view kRoles[] = {"aspects", "single", "tree"};
    text_ = file.text;
    calls.push_back("file " + std::string(file.path) + " " +
                    std::string(kRoles[static_cast<int>(file.role)]) + " " +
                    std::to_string(file.text->bytes().size()) +
                    (file.text->complete() ? "" : " incomplete"));
  }
  void end_file(std::string_view path) override { calls.push_back("end " + std::string(path)); }
  void passed_over(const PassedOverEntry& entry) override {
    // The empty optional is tested first because the later branches dereference it.
    std::string kind = !entry.kind                             ? "unknown"
                       : *entry.kind == EntryKind::RegularFile ? "file"
                       : *entry.kind == EntryKind::Directory   ? "directory"
                                                               : "other";
    calls.push_back("passed " + std::string(entry.path) + " (" + std::string(entry.name) + ") " +
                    (entry.why == PassedOver::NotDefinitionFile ? "not-pvd " : "not-utf8 ") + kind +
                    (entry.is_story_path ? " story-path" : ""));
  }
  void line(const ObservedLine& line) override {
    // The line is where its offset says.
    EXPECT_EQ(text_->bytes().substr(line.offset, line.text.size()), line.text);
    lines_.resize(line.number + 1);
    lines_[line.number] = line.text;
    // Returning only after the line is stored matters: check() needs it even when lines are not
    // printed.
    if (!with_lines_) return;
    // Indexed by the enumerator's number, so the order must stay that of LineKind.
    static constexpr std::string_view kKinds[] = {"blank", "header", "declaration", "expression"};
    calls.push_back("line " + std::to_string(line.number) + " " +
                    std::string(kKinds[static_cast<int>(line.kind)]) + " @" +
                    std::to_string(line.offset) + (line.passed_over ? " passed" : ""));
  }
  void header(const ObservedHeader& header) override {
    // A header's name arrives inside the header and not through name(), so it has to be checked
    // here as well.
    check(header.name);
    calls.push_back("header " + std::to_string(header.line) + " #" + std::to_string(header.level) +
                    " depth " + std::to_string(header.depth) + " '" +
                    std::string(header.name.text) + "'@" + std::to_string(header.name.begin) +
                    (header.refused ? " refused" : ""));
  }
  void event(const ObservedEvent& event) override {
    std::string name;
    // Each segment gets a leading slash, so an empty one stays visible: the header "## " under
    // "look" in hall.pvd gives "/hall/look/".
    for (const std::string_view segment : event.name) name += "/" + std::string(segment);
    calls.push_back("event " + std::to_string(event.line) + " (header " +
                    std::to_string(event.header_line) + ", to " + std::to_string(event.last_line) +
                    ", " + std::to_string(event.paragraphs) + " paragraphs) " + name + " " +
                    (event.id ? "id " + std::to_string(*event.id) : std::string("dropped")));
  }
  void name(const ObservedName& name) override {
    check(name);
    calls.push_back(std::string(role_name(name.role)) + " " + std::to_string(name.line) + " " +
                    std::to_string(name.begin) + "-" + std::to_string(name.end) + " '" +
                    std::string(name.text) + "'" +
                    (name.aspect.empty() ? "" : " of '" + std::string(name.aspect) + "'") + " " +
                    id_text(name.aspect_id) + "," + id_text(name.value_id) +
                    (name.created ? " new" : ""));
  }
  void comment(std::uint64_t line, std::size_t begin, std::size_t end) override {
    calls.push_back("comment " + std::to_string(line) + " " + std::to_string(begin) + "-" +
                    std::to_string(end));
  }

  std::vector<std::string> calls;

 private:
  // A fatal assertion needs a function returning void. It leaves check() before the index below
  // could run past the end, but the caller goes on and still records its call.
  void check(const ObservedName& name) const {
    ASSERT_LT(name.line, lines_.size());
    EXPECT_EQ(lines_[name.line].substr(name.begin, name.end - name.begin), name.text);
  }

  bool with_lines_;
  // Shared ownership keeps the bytes alive while line() compares against them and while lines_
  // holds views into them; the next file() replaces it.
  std::shared_ptr<const FileText> text_;
  std::vector<std::string_view> lines_;  // of the file being read, by number
};

// One story and the calls expected from loading it. `files` pairs a path with its content, an
// empty `aspect_path` loads without an aspect file, and `recovering` chooses which of the two load
// functions runs.
struct TranscriptCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;
  std::string story_path;
  std::optional<std::string> aspect_path;
  bool recovering;
  std::vector<std::string> calls;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages
// instead of a dump of the object.
void PrintTo(const TranscriptCase& c, std::ostream* out) { *out << c.name; }

class Transcripts : public ::testing::TestWithParam<TranscriptCase> {};

TEST_P(Transcripts, AreTheCallsOfTheLoad) {
  const TranscriptCase& c = GetParam();
  MemoryFileSystem files;
  for (const auto& [path, text] : c.files) files.add_file(path, text);
  Transcript transcript;
  if (c.recovering) {
    static_cast<void>(load_story_recovering(files, c.story_path, c.aspect_path, &transcript));
  } else {
    // This load takes the observer by reference, while the recovering one takes a pointer.
    static_cast<void>(load_story(files, c.story_path, c.aspect_path, transcript));
  }
  // Comparing the whole vectors makes a missing, extra or reordered call fail, not just a wrong
  // one.
  EXPECT_EQ(transcript.calls, c.calls);
}

// Offsets are bytes from the line's start, with the end exclusive: in "door: shut > open # creaks"
// the names stand at 0-4, 6-10 and 13-17, and the comment at 18-26. It is listed before the names
// of its line. An aspect first met in an expression numbers its values from 1, while a declared
// default takes 0, so 'shut' is "0,1" in Tree but "0,0" in the single file. A header without
// expressions, such as 'closer', yields no event. Names on passed-over lines show dashes unless
// the story already holds them.
INSTANTIATE_TEST_SUITE_P(
    Observer, Transcripts,
    ::testing::Values(
        TranscriptCase{"Tree",
                       {{"story/hall.pvd",
                         "door: shut > open # creaks\n"
                         "\n"
                         "# look\n"
                         "lamp: off; on & door: open\n"
                         "## closer\n"
                         "## \n"
                         "x: y\n"
                         "\n"
                         "x: z\n"}},
                       "story",
                       std::nullopt,
                       false,
                       {"file story/hall.pvd tree 87",
                        "comment 1 18-26",
                        "aspect 1 0-4 'door' 0,- new",
                        "from 1 6-10 'shut' of 'door' 0,1 new",
                        "to 1 13-17 'open' of 'door' 0,2 new",
                        "event 1 (header 0, to 1, 1 paragraphs) /hall id 0",
                        "header 3 #1 depth 1 'look'@2",
                        "aspect 4 0-4 'lamp' 1,- new",
                        "value 4 6-9 'off' of 'lamp' 1,1 new",
                        "value 4 11-13 'on' of 'lamp' 1,2 new",
                        "aspect 4 16-20 'door' 0,-",
                        "value 4 22-26 'open' of 'door' 0,2",
                        "event 3 (header 3, to 4, 1 paragraphs) /hall/look id 1",
                        "header 5 #2 depth 2 'closer'@3",
                        "header 6 #2 depth 2 ''@2",
                        "aspect 7 0-1 'x' 2,- new",
                        "value 7 3-4 'y' of 'x' 2,1 new",
                        "aspect 9 0-1 'x' 2,-",
                        "value 9 3-4 'z' of 'x' 2,2 new",
                        "event 6 (header 6, to 9, 2 paragraphs) /hall/look/ id 2",
                        "end story/hall.pvd"}},
        TranscriptCase{"SingleFileWithDeclarations",
                       {{"one.pvd",
                         "door: shut\n"
                         "  lamp :  off  \n"
                         "# a\n"
                         "door: shut > open\n"}},
                       "one.pvd",
                       std::nullopt,
                       false,
                       {"file one.pvd single 49", "declared 1 0-4 'door' 0,- new",
                        "default 1 6-10 'shut' of 'door' 0,0 new", "declared 2 2-6 'lamp' 1,- new",
                        "default 2 10-13 'off' of 'lamp' 1,0 new", "header 3 #1 depth 1 'a'@2",
                        "aspect 4 0-4 'door' 0,-", "from 4 6-10 'shut' of 'door' 0,0",
                        "to 4 13-17 'open' of 'door' 0,1 new",
                        "event 3 (header 3, to 4, 1 paragraphs) /a id 0", "end one.pvd"}},
        TranscriptCase{"AspectFile",
                       {{"aspects", "door: shut\nbad name!: x\n\ndoor: again\n"},
                        {"s.pvd", "# a\ndoor: shut\n"}},
                       "s.pvd",
                       "aspects",
                       true,
                       {// A name that breaks the rule is no name; the aspect declared again
                        // is the one of that name, and "again" none of its values.
                        "file aspects aspects 37", "declared 1 0-4 'door' 0,- new",
                        "default 1 6-10 'shut' of 'door' 0,0 new", "declared 4 0-4 'door' 0,-",
                        "default 4 6-11 'again' of 'door' -,-", "end aspects",
                        "file s.pvd single 15", "header 1 #1 depth 1 'a'@2",
                        "aspect 2 0-4 'door' 0,-", "value 2 6-10 'shut' of 'door' 0,0",
                        "event 1 (header 1, to 2, 1 paragraphs) /a id 0", "end s.pvd"}},
        TranscriptCase{
            "ErrorsAndWhatThePassedOverLinesName",
            {{"story/a.pvd",
              "# A\n"
              "door: op!en & lamp: on\n"
              "map: found\n"
              "# B\n"
              "### C\n"
              "key: lost\n"
              "# D.e\n"
              "## F\n"
              "a: 1 > 2 & a: 3\n"
              "# G\n"
              "door: x > y!\n"}},
            "story",
            std::nullopt,
            true,
            {"file story/a.pvd tree 102", "header 1 #1 depth 1 'A'@2",
             // Read up to the refused name; the line after it is passed
             // over, its names looked up.
             "aspect 2 0-4 'door' 0,- new", "aspect 3 0-3 'map' -,-",
             "value 3 5-10 'found' of 'map' -,-",
             "event 1 (header 1, to 3, 1 paragraphs) /a/A dropped",
             // B opens nothing; C is too deep and nests below B.
             "header 4 #1 depth 1 'B'@2", "header 5 #3 depth 2 'C'@4 refused",
             "aspect 6 0-3 'key' -,-", "value 6 5-9 'lost' of 'key' -,-",
             "event 5 (header 5, to 6, 1 paragraphs) /a/B/C dropped",
             // A bad name stays open above F, whose way the model refuses.
             "header 7 #1 depth 1 'D.e'@2 refused", "header 8 #2 depth 2 'F'@3",
             "aspect 9 0-1 'a' 1,- new", "from 9 3-4 '1' of 'a' 1,1 new",
             "to 9 7-8 '2' of 'a' 1,2 new", "aspect 9 11-12 'a' 1,-",
             "value 9 14-15 '3' of 'a' 1,3 new",
             "event 8 (header 8, to 9, 1 paragraphs) /a/D.e/F dropped",
             // A change's from whose to is refused.
             "header 10 #1 depth 1 'G'@2", "aspect 11 0-4 'door' 0,-",
             "from 11 6-7 'x' of 'door' 0,1 new",
             "event 10 (header 10, to 11, 1 paragraphs) /a/G dropped", "end story/a.pvd"}},
        TranscriptCase{"EntriesPassedOver",
                       {{"story/notes.txt", "x"},
                        {"story/b.PVD", "x"},
                        {"story/bad\xFF.pvd", "x"},
                        {"story/\xFE/c.pvd", "x"}},
                       "story",
                       std::nullopt,
                       true,
                       {"passed story/bad\xFF.pvd (bad\xFF.pvd) not-utf8 file",
                        "passed story/\xFE (\xFE) not-utf8 directory",
                        "passed story/notes.txt (notes.txt) not-pvd file",
                        "passed story/b.PVD (b.PVD) not-pvd file"}},
        TranscriptCase{"TheStoryPathAFileThatIsNoDefinitionFile",
                       {{"notes.txt", "x"}},
                       "notes.txt",
                       std::nullopt,
                       true,
                       {"passed notes.txt (notes.txt) not-pvd file story-path"}}),
    [](const ::testing::TestParamInfo<TranscriptCase>& param) { return param.param.name; });

// Every line with its kind and place, and the lines that the recovering load
// passes over.
TEST(Observer, ReportsEveryLineWithItsKind) {
  MemoryFileSystem files;
  files.add_file("one.pvd", "a: b\n\n# x\nc: d!\ne: f\n\n# y\n  \ng: h");
  Transcript transcript(/*with_lines=*/true);
  static_cast<void>(load_story_recovering(files, "one.pvd", std::nullopt, &transcript));
  const std::vector<std::string> lines = {"line 1 declaration @0",
                                          "line 2 blank @5",
                                          "line 3 header @6",
                                          "line 4 expression @10",
                                          "line 5 expression @16 passed",
                                          "line 6 blank @21",
                                          "line 7 header @22",
                                          "line 8 blank @26",
                                          "line 9 expression @29"};
  std::vector<std::string> seen;
  for (const std::string& call : transcript.calls) {
    // The names and headers of the same load are in the transcript too; only line calls matter
    // here.
    if (call.starts_with("line ")) seen.push_back(call);
  }
  EXPECT_EQ(seen, lines);
}

// A read that fails part-way: the bytes before it, and the lines up to the
// one it cuts, which the load reports as it always did.
TEST(Observer, AFileWhoseReadFailsGivesTheBytesBeforeIt) {
  MemoryFileSystem files;
  files.add_file("story/a.pvd", "# a\nx: 1\ny: 2\n",
                 MemoryFileOptions{.unopenable = false, .fail_after = 9, .max_read = 4});
  Transcript transcript;
  const RecoveredStory recovered = load_story_recovering(files, "story", std::nullopt, &transcript);
  EXPECT_EQ(transcript.calls,
            (std::vector<std::string>{
                "file story/a.pvd tree 9 incomplete", "header 1 #1 depth 1 'a'@2",
                "aspect 2 0-1 'x' 0,- new", "value 2 3-4 '1' of 'x' 0,1 new",
                "event 1 (header 1, to 2, 1 paragraphs) /a/a dropped", "end story/a.pvd"}));
  // Fatal, so that the next line does not index an empty list.
  ASSERT_EQ(recovered.errors.size(), 1U);
  EXPECT_EQ(recovered.errors[0].line, 3U);
  // The same error as the load that reads through its buffer.
  EXPECT_EQ(testing::load_message(files, "story"),
            "Error parsing \"story/a.pvd\": Parsing error: Line 3: Input error while parsing line");
}

// Observed or not, a load gives the same story and the same errors: the
// exact load and the recovering one, on trees with every kind of error.
TEST(Observer, AnObservedLoadIsTheLoad) {
  // Each variant from 1 to 4 adds one fault to the same tree: 1 puts a line without a colon in the
  // aspect file; 2 puts a lead byte without its continuation byte in c.pvd, which is not UTF-8; 3
  // makes d.pvd impossible to open; 4 stops the read of e.pvd after 12 bytes. Those are "# E" and
  // "## F" with their breaks, 4 + 5, and three of the four number signs before G, so the cut falls
  // inside a header. Variant 0 adds none of these.
  const auto add_story = [](MemoryFileSystem& files, int variant) {
    files.add_file("aspects", variant == 1 ? "door: shut\nbad\n" : "door: shut\nlamp: off\n");
    files.add_file("story/a.pvd", "x: 1\n# A\ndoor: shut > open\n\ndoor: open > shut\n");
    files.add_file("story/b/c.pvd", variant == 2 ? "# C\nq: \xC3(\n" : "# C\nlamp: off > on\n");
    files.add_file("story/b/d.pvd", "# D\nlamp: on & door: open\n",
                   MemoryFileOptions{.unopenable = variant == 3, .fail_after = {}, .max_read = 4});
    files.add_file("story/e.pvd", "# E\n## F\n#### G\nk: l\n# H\na: b > c & a: d\n",
                   MemoryFileOptions{
                       .unopenable = false,
                       .fail_after = variant == 4 ? std::optional<std::size_t>(12) : std::nullopt,
                       .max_read = 5});
    files.add_file("story/f.txt", "not read");
  };
  for (int variant = 0; variant <= 4; ++variant) {
    // Adds the variant's number to failure messages, which would otherwise look alike for the five
    // rounds.
    SCOPED_TRACE(variant);
    MemoryFileSystem files;
    add_story(files, variant);
    // Its calls are not compared here; it is attached so that the loads run with an observer, and
    // its own checks on lines and names still apply.
    Transcript transcript;
    const auto exact = load_story(files, "story", "aspects");
    const auto observed = load_story(files, "story", "aspects", transcript);
    // Must be fatal: the branches below read the value or the error of both results on the
    // strength of testing just one.
    ASSERT_EQ(exact.has_value(), observed.has_value());
    if (exact) {
      EXPECT_EQ(testing::describe_events(*observed), testing::describe_events(*exact));
      EXPECT_EQ(testing::describe_aspects(*observed), testing::describe_aspects(*exact));
    } else {
      // Comparing the printed forms covers the whole chain of causes along with the path and line
      // number in them.
      EXPECT_EQ(to_string(observed.error()), to_string(exact.error()));
    }
    const RecoveredStory plain = load_story_recovering(files, "story", "aspects");
    const RecoveredStory watched = load_story_recovering(files, "story", "aspects", &transcript);
    EXPECT_EQ(testing::describe_events(watched.story), testing::describe_events(plain.story));
    EXPECT_EQ(testing::describe_aspects(watched.story), testing::describe_aspects(plain.story));
    // Guards the loop, which indexes both lists with the size of one.
    ASSERT_EQ(watched.errors.size(), plain.errors.size());
    for (std::size_t i = 0; i < plain.errors.size(); ++i) {
      EXPECT_EQ(to_string(watched.errors[i].error), to_string(plain.errors[i].error));
      EXPECT_EQ(watched.errors[i].line, plain.errors[i].line);
      // The column is compared separately because the printed error does not contain it.
      EXPECT_EQ(watched.errors[i].column, plain.errors[i].column);
    }
  }
}

// Each file is opened once, by the load itself.
TEST(Observer, EachFileIsOpenedOnce) {
  MemoryFileSystem files;
  files.add_file("aspects", "door: shut\n");
  files.add_file("story/a.pvd", "# a\ndoor: shut > open\n");
  // The name "lamp!" is refused, so the count also covers a file in which the load meets an error
  // and has to recover.
  files.add_file("story/b/c.pvd", "# c\ndoor: open & lamp!: x\n");
  Transcript transcript;
  static_cast<void>(load_story_recovering(files, "story", "aspects", &transcript));
  for (const char* path : {"aspects", "story/a.pvd", "story/b/c.pvd"}) {
    // Streaming the path tells which of the three files had the wrong count.
    EXPECT_EQ(files.open_count(path), 1U) << path;
  }
}

// The names the load reports for random lines are the plain parser's own
// calls, in order and in place, with the roles its leaves give them and the
// ids the story holds.
struct PlainCall {
  // A view into the tested line, not a copy: the test subtracts the line's data pointer from this
  // one to get the name's offset, so the line must outlive the call list unchanged.
  std::string_view name;
  // As its leaf says; a value whose leaf never came is a change's from
  // whose to was refused.
  NameRole role;
};

// The callbacks that the reference parser runs on. Each accepted name is appended to `calls`, and
// its index is handed back as if it were an id; the parser passes these indexes on to leaf(),
// which can then go back and settle the roles. The list is held by pointer because the callbacks
// are const and the test reads it afterwards.
struct PlainReader {
  std::vector<PlainCall>* calls;
  tl::expected<std::size_t, InvalidCharacter> aspect(std::string_view name) const {
    return take(name, NameRole::Aspect);
  }
  // The role is provisional, since a value alone does not show whether a ">" follows; leaf()
  // corrects it. The aspect's index is not needed, as the order of the calls tells the owner.
  tl::expected<std::size_t, InvalidCharacter> value(std::string_view name, std::size_t) const {
    return take(name, NameRole::FromValue);
  }
  // Equal indexes mean that one mention serves as both ends, which is a requirement; different
  // ones mean a change. "door: shut > open" records door 0, shut 1 and open 2, then arrives as
  // from 1 and to 2, so the roles become FromValue and ToValue. "door: open" arrives with 1 twice
  // and becomes Value.
  void leaf(syntax::LeafCount& out, std::size_t, std::size_t from, std::size_t to) const {
    (*calls)[from].role = from == to ? NameRole::Value : NameRole::FromValue;
    if (from != to) (*calls)[to].role = NameRole::ToValue;
    out.push_leaf();
  }
  static ConditionNameError missing_colon() { return InvalidConditionFormat{}; }
  tl::expected<std::size_t, InvalidCharacter> take(std::string_view name, NameRole role) const {
    // A refused name is not recorded, matching the load, which reports none for it: "door: x > y!"
    // leaves only door and x.
    if (const auto bad = find_invalid_character(name)) {
      return tl::unexpected(InvalidCharacter{*bad});
    }
    calls->push_back(PlainCall{name, role});
    // The index of the entry just added, which keeps repeated names apart: two mentions of one
    // value get different numbers.
    return calls->size() - 1;
  }
};

// The names reported, with their texts kept (a call's views end with it).
class Names final : public LoadObserver {
 public:
  // The copied `name` still has its view members, which must not be read after the call; its
  // numbers and role stay usable, and the two strings stand in for the views.
  struct Kept {
    ObservedName name;
    std::string text;
    std::string aspect;
  };
  void name(const ObservedName& name) override {
    names.push_back(Kept{name, std::string(name.text), std::string(name.aspect)});
  }
  std::vector<Kept> names;
};

TEST(Observer, NamesOfRandomLinesAreThePlainParsersCalls) {
  // The fixed seed gives the same sequence of random numbers on each run, so a failure can be
  // repeated.
  std::mt19937 rng(21);
  std::size_t names_seen = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string line = syntax::testing::random_expression(rng);
    // About one line in eight gets a comment, one in eight is replaced by condition soup, comment
    // included, and one in four is then indented by 0 to 63 spaces. Indenting last lets it apply
    // to both kinds and moves the names away from offset 0.
    if (rng() % 8 == 0) line += " # " + syntax::testing::random_condition_soup(rng);
    if (rng() % 8 == 0) line = syntax::testing::random_condition_soup(rng);
    if (rng() % 4 == 0) line = std::string(rng() % 64, ' ') + line;
    // A blank line holds no names, and one that begins with a number sign would be read as a
    // header, so neither can be compared with the expression parser. An indented number sign stays
    // in, as only the first byte makes a header. The blank test comes first, which keeps front()
    // from being called on an empty string.
    if (line.find_first_not_of(" \t") == std::string::npos || line.front() == '#') continue;
    SCOPED_TRACE(line);
    std::vector<PlainCall> calls;
    syntax::LeafCount count;
    // Whether parsing succeeds does not matter: after an error, the calls made up to it are what
    // the load must have reported too.
    static_cast<void>(syntax::reference::parse_expression_into(line, PlainReader{&calls}, count));

    MemoryFileSystem files;
    files.add_file("s.pvd", "# e\n" + line + "\n");
    Names observed;
    // The recovering load gives a story even when the line is wrong, and the ids below are looked
    // up in that story.
    const RecoveredStory recovered = load_story_recovering(files, "s.pvd", std::nullopt, &observed);
    // Fatal, because the loop indexes both lists with one counter.
    ASSERT_EQ(observed.names.size(), calls.size());
    // Kept across iterations: an aspect is recorded before its values, so the last one seen owns
    // the values that follow. In "lamp: off; on & door: open", "off" and "on" belong to lamp and
    // "open" to door.
    std::string_view aspect;
    for (std::size_t k = 0; k < calls.size(); ++k) {
      const PlainCall& call = calls[k];
      const ObservedName& name = observed.names[k].name;
      ASSERT_EQ(name.line, 2U);
      // Both names are views into the same string, so the pointer difference is the byte offset,
      // indentation included.
      ASSERT_EQ(name.begin, static_cast<std::size_t>(call.name.data() - line.data()));
      ASSERT_EQ(name.end - name.begin, call.name.size());
      ASSERT_EQ(observed.names[k].text, call.name);
      ASSERT_EQ(name.role, call.role) << k;
      const bool is_aspect = call.role == NameRole::Aspect;
      if (is_aspect) aspect = call.name;
      const Story& story = recovered.story;
      const std::optional<model::AspectId> id = story.find_aspect(aspect);
      // When the story does not hold the aspect, the load must have reported kNoId and not some id
      // of its own.
      ASSERT_EQ(name.aspect_id, id.value_or(kNoId));
      if (!is_aspect) {
        ASSERT_EQ(observed.names[k].aspect, aspect);
        // A value can be looked up only within its aspect, so a missing aspect and a missing value
        // both lead to kNoId.
        ASSERT_EQ(name.value_id, id ? story.find_value(*id, call.name).value_or(kNoId) : kNoId);
      }
      ++names_seen;
    }
  }
  // Keeps the test from passing on too little: if the generators came to yield mostly skipped or
  // nameless lines, the comparisons above would hold without checking much.
  EXPECT_GE(names_seen, 10000U);
}

}  // namespace
}  // namespace plotweave::loader
