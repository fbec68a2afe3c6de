// Writes a large, valid plotweave story for benchmarks: an aspect file and a
// directory tree three levels deep of definition files of about 300 events
// each, deterministic from a seed.
//
//   story_generator OUTPUT_DIR EVENTS [SEED]
//
// OUTPUT_DIR receives aspects.txt and the tree story/. Every story it writes
// loads: no alternative names an aspect twice, and any two alternatives of an
// event differ in the from value and in the to value of some aspect (each
// paragraph starts with its own change of a selector aspect, and every line of
// several values lists distinct ones).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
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

struct Aspect {
  std::string name;
  std::vector<std::string> values;  // values[0] is the default
  bool declared = false;            // in aspects.txt, with values[0] as its default
};

std::vector<Aspect> make_aspects() {
  std::vector<Aspect> aspects(kAspects);
  for (std::size_t k = 0; k < kAspects; ++k) {
    Aspect& a = aspects[k];
    a.name = k < kHotAspects
                 ? std::string(kHot[k])
                 : std::string(kThings[k % 8]) + (k % 3 == 0 ? "_" : " ") + std::to_string(k);
    a.declared = k % 2 == 0;
    // An aspect first mentioned in a condition has the empty value as default.
    a.values.push_back(a.declared ? std::string(kWords[k % 16]) : std::string());
    for (std::size_t i = 1; i < kValuesPerAspect; ++i) {
      a.values.emplace_back(kWords[(k + i * 7) % 16]);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR EVENTS [SEED]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const std::size_t events = std::strtoull(argv[2], nullptr, 10);
  const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;

  Writer writer(make_aspects(), seed);
  std::filesystem::create_directories(root);
  {
    std::ofstream aspect_file(root / "aspects.txt", std::ios::binary);
    for (const Aspect& a : writer.aspects()) {
      if (a.declared) aspect_file << a.name << ": " << a.values[0] << "\n";
    }
  }

  std::size_t event_number = 0;
  std::size_t bytes = 0;
  std::size_t files = 0;
  while (event_number < events) {
    const std::size_t part = files / (kFilesPerChapter * kChaptersPerPart);
    const std::size_t chapter = (files / kFilesPerChapter) % kChaptersPerPart;
    const std::filesystem::path directory =
        root / "story" / ("part " + std::to_string(part)) / ("chapter-" + std::to_string(chapter));
    std::filesystem::create_directories(directory);
    const std::string text =
        writer.file(std::min(kEventsPerFile, events - event_number), event_number);
    std::ofstream(directory / ("scene_" + std::to_string(files) + ".pvd"), std::ios::binary)
        << text;
    bytes += text.size();
    ++files;
  }
  std::printf("%zu events in %zu files, %zu bytes of definitions\n", event_number, files, bytes);
  return 0;
}
