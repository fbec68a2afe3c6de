// Writes the adversarial story shapes that the end-to-end benchmark runs, each
// one stressing a single dimension of the loader and the model:
//
//   shape_generator SHAPE OUTPUT_DIR [COUNT]
//
//   many-aspects   COUNT events (default 100000), each mentioning its own aspect once
//   many-values    one aspect with COUNT values (default 100000), one event per value
//   wide-event     one event of 4096 alternatives: 12 lines of two values each
//   limit-events   COUNT events (default 4) at both limits of an event, 4096
//                  alternatives of 1024 conditions: 1012 lines that every
//                  alternative shares, then the 12 lines of two values that
//                  tell them apart (limit-events-first: those 12 first)
//   common-aspect  COUNT events (default 100000) all testing and changing one aspect
//   long-line      one event whose only line is COUNT bytes (default 50 MB) of
//                  distinct conditions joined by "&"
//   long-comment   one event whose line carries a comment of COUNT bytes (default 50 MB)
//   many-dirs      COUNT directories (default 10000), 100 per parent, a small file in each
//
// The story is OUTPUT_DIR/story (a directory tree, or one file story.pvd for
// the single-line shapes); the program prints its path.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

std::size_t count_or(int argc, char** argv, std::size_t fallback) {
  return argc > 3 ? std::strtoull(argv[3], nullptr, 10) : fallback;
}

void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s many-aspects|many-values|wide-event|limit-events|limit-events-first|"
                 "common-aspect|long-line|long-comment|many-dirs OUTPUT_DIR [COUNT]\n",
                 argv[0]);
    return 2;
  }
  const std::string_view shape = argv[1];
  const fs::path root = argv[2];
  fs::create_directories(root);
  fs::path story = root / "story";
  fs::remove_all(story);
  fs::remove(root / "story.pvd");
  std::string text;

  if (shape == "many-aspects" || shape == "many-values" || shape == "common-aspect") {
    const std::size_t count = count_or(argc, argv, 100000);
    fs::create_directories(story);
    for (std::size_t i = 0; i < count; ++i) {
      text += "# event " + std::to_string(i) + "\n";
      if (shape == "many-aspects") {
        text += "aspect " + std::to_string(i) + ": on\n";
      } else if (shape == "many-values") {
        text += "colour: value " + std::to_string(i) + "\n";
      } else {
        text += "hub: waiting > done\n";
      }
    }
    write(story / "events.pvd", text);
  } else if (shape == "wide-event") {
    fs::create_directories(story);
    text = "# wide\n";
    for (int line = 0; line < 12; ++line) {
      text += "switch " + std::to_string(line) + ": up; down\n";
    }
    write(story / "wide.pvd", text);
  } else if (shape == "limit-events" || shape == "limit-events-first") {
    const std::size_t count = count_or(argc, argv, 4);
    story = root / "story.pvd";
    std::string choices;
    for (int line = 0; line < 12; ++line) {
      choices += "s" + std::to_string(line) + ": u; d\n";
    }
    std::string shared;
    for (int line = 0; line < 1012; ++line) shared += "p" + std::to_string(line) + ": v\n";
    for (std::size_t i = 0; i < count; ++i) {
      text += "# e" + std::to_string(i) + "\n";
      text += shape == "limit-events" ? shared + choices : choices + shared;
    }
    write(story, text);
  } else if (shape == "long-line" || shape == "long-comment") {
    const std::size_t bytes = count_or(argc, argv, std::size_t{50} * 1000 * 1000);
    story = root / "story.pvd";
    text = "# long\n";
    text.reserve(bytes + 64);
    if (shape == "long-line") {
      for (std::size_t i = 0; text.size() < bytes; ++i) {
        if (i != 0) text += " & ";
        text += "a" + std::to_string(i) + ": v";
      }
    } else {
      text += "lamp: on # ";
      text.append(bytes, 'x');
    }
    text += "\n";
    write(story, text);
  } else if (shape == "many-dirs") {
    const std::size_t count = count_or(argc, argv, 10000);
    for (std::size_t i = 0; i < count; ++i) {
      const fs::path dir =
          story / ("group " + std::to_string(i / 100)) / ("dir " + std::to_string(i));
      fs::create_directories(dir);
      write(dir / "scene.pvd", "# scene " + std::to_string(i) + "\nlamp: off > on\n");
    }
  } else {
    std::fprintf(stderr, "unknown shape %s\n", argv[1]);
    return 2;
  }
  std::printf("%s\n", story.c_str());
  return 0;
}
