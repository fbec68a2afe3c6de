// Writes a large, valid plotweave story for benchmarks: an aspect file and a
// directory tree of definition files, deterministic from a seed. Two shapes:
//
// - classic: files of 300 events in a tree three levels deep, lines that are
//   mostly one or two plain conditions;
// - mix: the mix of stories as authors write them. Per million events about
//   3.1 million expression lines, of which about 14 % hold a value list (;),
//   67 % a change (>), some an empty value on either side, 44 % join
//   conditions with &, 5 % end in a comment and 4 % have names that are not
//   ASCII; a million headers of levels 1 to 3; about 0.6 million blank lines
//   (events of several ways); 3,600 files in 900 folders up to five deep.
//
// --accented writes the same story with every "e" of the files' text as "é"
// (two bytes), which takes the paths for text that is not ASCII.
//
//   story_generator [--shape=classic|mix] [--accented] [--single-file] OUTPUT_DIR EVENTS [SEED]
//
// OUTPUT_DIR receives aspects.txt and the tree story/; with --single-file, the
// same story as one file, story.pvd: the declarations of aspects.txt as its
// first lines, then the text of every file of the tree in order (each begins
// with a level-1 header). Every story it writes
// loads: no alternative names an aspect twice, and any two alternatives of an
// event differ in the from value and in the to value of some aspect (each
// paragraph starts with its own condition on a selector aspect, distinct in
// its from and in its to value, and every value list has distinct from values
// and distinct to values). No name of the mix holds an "é" of its own, so the
// accented copy names as many aspects and values as the plain one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// splitmix64: the same numbers from the same seed on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31U);
  }
  // A number in [0, n).
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  bool chance(unsigned percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

constexpr std::size_t kAspects = 3000;
constexpr std::size_t kHotAspects = 6;  // mentioned by most events
constexpr std::size_t kValuesPerAspect = 8;
constexpr std::size_t kEventsPerFile = 300;
constexpr std::size_t kFilesPerChapter = 10;
constexpr std::size_t kChaptersPerPart = 10;

const char* const kThings[] = {"door", "lamp", "gate", "key", "river", "tower", "coin", "song"};
const char* const kHot[] = {"time", "place", "mood", "weather", "health", "money"};
const char* const kWords[] = {"open",  "closed", "ajar",   "lit",   "dark", "high",
                              "low",   "north",  "south",  "east",  "west", "full",
                              "empty", "broken", "mended", "hidden"};
const char* const kScenes[] = {"arrival", "crossing", "market", "quarrel", "escape", "vigil"};

// The mix: names that are not ASCII (and hold no "é").
constexpr std::size_t kForeignAspects = 120;  // the last aspects of the table
const char* const kForeignThings[] = {"Straße", "château", "ночь", "時計", "ñandú", "øy", "мост",
                                      "fjäll"};
const char* const kForeignWords[] = {"grün", "blå", "öppen", "красный", "開", "ça", "weiß", "tōrō"};
constexpr std::size_t kMixEventsPerFile = 278;  // 3,600 files for a million events
constexpr std::size_t kMixFilesPerFolder = 4;
// Folders per level, in the order they are made; the fifth level takes the rest.
constexpr std::size_t kFoldersPerLevel[] = {5, 25, 100, 300};
const char* const kFolderWords[] = {"part", "book", "chapter", "act", "scene"};

struct Aspect {
  std::string name;
  std::vector<std::string> values;  // values[0] is the default
  bool declared = false;            // in aspects.txt, with values[0] as its default
};

// The aspects of both shapes; the mix names its last kForeignAspects in
// other scripts.
std::vector<Aspect> make_aspects(bool foreign) {
  std::vector<Aspect> aspects(kAspects);
  for (std::size_t k = 0; k < kAspects; ++k) {
    Aspect& a = aspects[k];
    const bool other_script = foreign && k >= kAspects - kForeignAspects;
    a.name = k < kHotAspects ? std::string(kHot[k])
             : other_script  ? std::string(kForeignThings[k % 8]) + " " + std::to_string(k)
                             : std::string(kThings[k % 8]) + (k % 3 == 0 ? "_" : " ") +
                                  std::to_string(k);
    const char* const* words = other_script ? kForeignWords : kWords;
    const std::size_t word_count = other_script ? 8 : 16;
    a.declared = k % 2 == 0;
    // An aspect first mentioned in a condition has the empty value as default.
    a.values.push_back(a.declared ? std::string(words[k % word_count]) : std::string());
    for (std::size_t i = 1; i < kValuesPerAspect; ++i) {
      // Eight distinct values: the words of a step prime to their number.
      std::string value = words[(k + i * 7) % word_count];
      if (other_script) value += " " + std::to_string(i);
      a.values.push_back(value);
    }
  }
  return aspects;
}

class Writer {
 public:
  Writer(std::vector<Aspect> aspects, std::uint64_t seed)
      : aspects_(std::move(aspects)), random_(seed) {}

  // One condition text: a pure test, a change, a return to the default.
  std::string condition(std::size_t aspect) {
    const Aspect& a = aspects_[aspect];
    const std::size_t from = random_.below(kValuesPerAspect);
    std::string text = a.name + ": " + a.values[from];
    const std::size_t kind = random_.below(10);
    if (kind < 4) {
      std::size_t to = random_.below(kValuesPerAspect);
      if (to == from) to = (to + 1) % kValuesPerAspect;
      text += " > " + a.values[to];
    } else if (kind < 5 && from != 0) {
      text += " > " + a.values[0];
    }
    return text;
  }

  // Several values of one aspect, all distinct: every pair of the
  // alternatives they give differs in both the from and the to value.
  std::string choice(std::size_t aspect) {
    const Aspect& a = aspects_[aspect];
    const std::size_t count = 2 + random_.below(2);
    const std::size_t start = random_.below(kValuesPerAspect);
    std::string text = a.name + ": ";
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) text += "; ";
      text += a.values[(start + i) % kValuesPerAspect];
    }
    return text;
  }

  // The body of one event: paragraphs separated by blank lines.
  void body(std::string& out) {
    const std::size_t roll = random_.below(10);
    const std::size_t paragraphs = roll < 6 ? 1 : roll < 9 ? 2 : 3;
    // With several paragraphs, a hot selector aspect changes from a distinct
    // value to a distinct value in each.
    const std::size_t selector = random_.below(kHotAspects);
    const std::size_t from_start = random_.below(kValuesPerAspect);
    const std::size_t to_start = random_.below(kValuesPerAspect);
    for (std::size_t p = 0; p < paragraphs; ++p) {
      if (p > 0) out += random_.chance(20) ? "  \t\n" : "\n";
      used_.clear();
      std::size_t lines = 1 + random_.below(3);
      if (paragraphs > 1) {
        const Aspect& s = aspects_[selector];
        out += s.name + ": " + s.values[(from_start + p) % kValuesPerAspect] + " > " +
               s.values[(to_start + p + 1) % kValuesPerAspect] + "\n";
        used_.push_back(selector);
        --lines;
      }
      for (std::size_t l = 0; l < lines; ++l) {
        std::string line;
        const std::size_t conditions = 1 + random_.below(2);
        for (std::size_t c = 0; c < conditions; ++c) {
          const std::size_t aspect = pick_unused();
          if (c > 0) line += " & ";
          // Only a line of its own may hold several values, so that a
          // paragraph expands into few alternatives.
          line += (conditions == 1 && random_.chance(8)) ? choice(aspect) : condition(aspect);
        }
        if (random_.chance(15)) line += "  # why this must hold";
        out += line + "\n";
      }
    }
  }

  // One definition file of `events` events.
  std::string file(std::size_t events, std::size_t& event_number) {
    std::string out;
    std::size_t written = 0;
    while (written < events) {
      const std::string name =
          std::string(kScenes[random_.below(6)]) + " " + std::to_string(event_number);
      if (events - written >= 2 && random_.chance(25)) {
        // A group header without lines of its own, and two sub-events.
        out += "# " + name + "\n";
        for (const char* part : {"by day", "by night"}) {
          out += "## " + std::string(part) + "\n";
          body(out);
          ++written;
          ++event_number;
        }
      } else {
        out += "# " + name + "\n";
        body(out);
        ++written;
        ++event_number;
      }
      if (random_.chance(50)) out += "\n";
    }
    return out;
  }

  [[nodiscard]] const std::vector<Aspect>& aspects() const { return aspects_; }

 private:
  // An aspect not yet named in this paragraph: usually a hot one.
  std::size_t pick_unused() {
    for (;;) {
      const std::size_t aspect =
          random_.chance(45) ? random_.below(kHotAspects) : random_.below(kAspects);
      bool seen = false;
      for (const std::size_t u : used_) seen = seen || u == aspect;
      if (!seen) {
        used_.push_back(aspect);
        return aspect;
      }
    }
  }

  std::vector<Aspect> aspects_;
  Random random_;
  std::vector<std::size_t> used_;
};

// The mix, line by line (see the top of the file for its proportions).
class MixWriter {
 public:
  MixWriter(const std::vector<Aspect>& aspects, std::uint64_t seed)
      : aspects_(aspects), random_(seed) {}

  // One definition file of `events` events, each under a header of its own:
  // level-1 events, some with level-2 events below them, some of those with
  // a level-3 event.
  std::string file(std::size_t events, std::size_t& event_number) {
    std::string out;
    std::size_t written = 0;
    const auto event = [&](int level) {
      out.append(static_cast<std::size_t>(level), '#');
      out += ' ';
      out += std::string(kScenes[random_.below(6)]) + " " + std::to_string(event_number);
      out += '\n';
      body(out);
      // Blank lines between events as well as between ways: about 0.6 per event.
      if (random_.chance(26)) out += "\n";
      ++written;
      ++event_number;
    };
    while (written < events) {
      event(1);
      if (!random_.chance(35)) continue;
      for (std::size_t sub = 1 + random_.below(2); sub > 0 && written < events; --sub) {
        event(2);
        if (random_.chance(25) && written < events) event(3);
      }
    }
    return out;
  }

 private:
  enum class Kind : std::uint8_t { Test, Change };

  // The ways of one event: paragraphs separated by blank lines.
  void body(std::string& out) {
    const std::size_t roll = random_.below(100);
    const std::size_t paragraphs = roll < 72 ? 1 : roll < 94 ? 2 : 3;
    // With several ways, each starts with its own condition on a selector
    // aspect: distinct from values and distinct to values, so that any two
    // ways differ in both. Tests or changes, the same for all the ways.
    const std::size_t selector = random_.below(kHotAspects);
    const Kind selector_kind = random_.chance(67) ? Kind::Change : Kind::Test;
    const std::size_t from_start = random_.below(kValuesPerAspect);
    const std::size_t to_start = random_.below(kValuesPerAspect);
    for (std::size_t p = 0; p < paragraphs; ++p) {
      if (p > 0) out += random_.chance(20) ? "  \t\n" : "\n";
      used_.clear();
      const std::size_t lines_roll = random_.below(100);
      const std::size_t lines = lines_roll < 20 ? 1 : lines_roll < 55 ? 2 : lines_roll < 90 ? 3 : 4;
      for (std::size_t l = 0; l < lines; ++l) {
        std::string first;
        if (l == 0 && paragraphs > 1) {
          used_.push_back(selector);
          const Aspect& a = aspects_[selector];
          first = a.name + ": " + a.values[(from_start + p) % kValuesPerAspect];
          if (selector_kind == Kind::Change) {
            first += " > " + a.values[(to_start + p) % kValuesPerAspect];
          }
          line(out, first, selector_kind == Kind::Change);
        } else {
          line(out, first, random_.chance(67));
        }
      }
    }
  }

  // One expression line. `first` is its first condition if already chosen
  // (a selector's); `change` says whether the line holds a change: then one
  // condition of it is one, and no other.
  void line(std::string& out, const std::string& first, bool change) {
    const std::size_t count = random_.chance(44) ? (random_.chance(80) ? 2 : 3) : 1;
    const bool list = random_.below(1000) < 165;
    const bool foreign = random_.below(1000) < 47;
    const std::size_t list_at = random_.below(count);
    const std::size_t foreign_at = random_.below(count);
    // Where the change goes; the selector, if it is one, already holds it.
    const std::size_t change_at = first.empty() ? random_.below(count) : 0;
    std::string text = first;
    for (std::size_t c = first.empty() ? 0 : 1; c < count; ++c) {
      if (c > 0) text += " & ";
      const std::size_t aspect = pick_unused(foreign && c == foreign_at);
      const bool changes = change && c == change_at;
      text += list && c == list_at ? value_list(aspect, changes) : condition(aspect, changes);
    }
    if (random_.chance(5)) text += "  # why this must hold";
    out += text;
    out += '\n';
  }

  // A test of one value or a change, now and then from or to the empty value.
  std::string condition(std::size_t aspect, bool change) {
    const Aspect& a = aspects_[aspect];
    const std::size_t from = random_.below(kValuesPerAspect);
    if (!change) return a.name + ": " + a.values[from];
    std::size_t to = random_.below(kValuesPerAspect);
    if (to == from) to = (to + 1) % kValuesPerAspect;
    const std::size_t empty = random_.below(100);
    if (empty < 3) return a.name + ": > " + a.values[to];
    if (empty < 6) return a.name + ": " + a.values[from] + " >";
    return a.name + ": " + a.values[from] + " > " + a.values[to];
  }

  // Two or three values of one aspect, tests or changes: distinct from values
  // and distinct to values, so the ways they give never conflict.
  std::string value_list(std::size_t aspect, bool change) {
    const Aspect& a = aspects_[aspect];
    const std::size_t count = 2 + random_.below(2);
    const std::size_t from = random_.below(kValuesPerAspect);
    const std::size_t to = (from + 1 + random_.below(kValuesPerAspect - 1)) % kValuesPerAspect;
    std::string text = a.name + ":";
    for (std::size_t i = 0; i < count; ++i) {
      text += i == 0 ? " " : "; ";
      text += a.values[(from + i) % kValuesPerAspect];
      if (change) text += " > " + a.values[(to + i) % kValuesPerAspect];
    }
    return text;
  }

  // An aspect not yet named in this paragraph: often a hot one; one named in
  // another script when `foreign`.
  std::size_t pick_unused(bool foreign) {
    for (;;) {
      std::size_t aspect = 0;
      if (foreign) {
        aspect = kAspects - kForeignAspects + random_.below(kForeignAspects);
      } else if (random_.chance(45)) {
        aspect = random_.below(kHotAspects);
      } else {
        aspect = random_.below(kAspects - kForeignAspects);
      }
      bool seen = false;
      for (const std::size_t u : used_) seen = seen || u == aspect;
      if (!seen) {
        used_.push_back(aspect);
        return aspect;
      }
    }
  }

  const std::vector<Aspect>& aspects_;
  Random random_;
  std::vector<std::size_t> used_;
};

// The folder of the mix that holds file `file`: kMixFilesPerFolder files per
// folder, the folders made level by level (the fifth level takes all that
// the first four cannot), each below a folder of the level above.
class MixFolders {
 public:
  std::filesystem::path folder_of(std::size_t file) {
    const std::size_t folder = file / kMixFilesPerFolder;
    while (paths_.size() <= folder) add();
    return paths_[folder];
  }

 private:
  void add() {
    const std::size_t index = paths_.size();
    std::size_t level = 0;
    std::size_t first = 0;  // the first folder of `level`
    std::size_t previous_first = 0;
    while (level < 4 && index >= first + kFoldersPerLevel[level]) {
      previous_first = first;
      first += kFoldersPerLevel[level];
      ++level;
    }
    const std::size_t in_level = index - first;
    const std::string name = std::string(kFolderWords[level]) + (level % 2 == 0 ? " " : "-") +
                             std::to_string(in_level);
    if (level == 0) {
      paths_.emplace_back(name);
      return;
    }
    const std::size_t parents = kFoldersPerLevel[level - 1];
    paths_.push_back(paths_[previous_first + in_level % parents] / name);
  }

  std::vector<std::filesystem::path> paths_;
};

// Every "e" as "é".
std::string accented(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    if (c == 'e') {
      out += "\xC3\xA9";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bool mix = false;
  bool accent = false;
  bool single_file = false;
  std::vector<const char*> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--shape=mix") {
      mix = true;
    } else if (arg == "--shape=classic") {
      mix = false;
    } else if (arg == "--accented") {
      accent = true;
    } else if (arg == "--single-file") {
      single_file = true;
    } else {
      positional.push_back(argv[i]);
    }
  }
  if (positional.size() < 2) {
    std::fprintf(stderr, "usage: %s [--shape=classic|mix] [--accented] [--single-file] OUTPUT_DIR EVENTS "
                 "[SEED]\n",
                 argv[0]);
    return 2;
  }
  const std::filesystem::path root = positional[0];
  const std::size_t events = std::strtoull(positional[1], nullptr, 10);
  const std::uint64_t seed = positional.size() > 2 ? std::strtoull(positional[2], nullptr, 10) : 1;
  const auto text_of = [accent](const std::string& text) {
    return accent ? accented(text) : text;
  };

  const std::vector<Aspect> aspects = make_aspects(mix);
  Writer writer(aspects, seed);
  MixWriter mix_writer(aspects, seed);
  MixFolders folders;
  std::filesystem::create_directories(root);
  std::ofstream single;
  {
    std::string declarations;
    for (const Aspect& a : aspects) {
      if (a.declared) declarations += a.name + ": " + a.values[0] + "\n";
    }
    if (single_file) {
      single.open(root / "story.pvd", std::ios::binary);
      single << text_of(declarations);
    } else {
      std::ofstream(root / "aspects.txt", std::ios::binary) << text_of(declarations);
    }
  }

  std::size_t event_number = 0;
  std::size_t bytes = 0;
  std::size_t files = 0;
  while (event_number < events) {
    std::filesystem::path directory;
    std::string text;
    std::string name;
    if (mix) {
      directory = root / "story" / folders.folder_of(files);
      text = mix_writer.file(std::min(kMixEventsPerFile, events - event_number), event_number);
      name = std::to_string(files) + (files % 2 == 0 ? " scene.pvd" : "_scene.pvd");
    } else {
      const std::size_t part = files / (kFilesPerChapter * kChaptersPerPart);
      const std::size_t chapter = (files / kFilesPerChapter) % kChaptersPerPart;
      directory = root / "story" / ("part " + std::to_string(part)) /
                  ("chapter-" + std::to_string(chapter));
      text = writer.file(std::min(kEventsPerFile, events - event_number), event_number);
      name = "scene_" + std::to_string(files) + ".pvd";
    }
    text = text_of(text);
    if (single_file) {
      single << text;
    } else {
      std::filesystem::create_directories(directory);
      std::ofstream(directory / name, std::ios::binary) << text;
    }
    bytes += text.size();
    ++files;
  }
  std::printf("%zu events in %zu files, %zu bytes of definitions\n", event_number, files, bytes);
  return 0;
}
