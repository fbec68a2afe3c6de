// The run: read the arguments, load, analyse, print, and say whether the story loaded.
#include "check/run.h"

#include <optional>
#include <string>
#include <utility>

#include "check/analysis.h"
#include "support/output_buffer.h"
#include "check/report.h"
#include "loader/load_error.h"
#include "loader/load_story.h"
#include "loader/parallel_load.h"

namespace plotweave::check {
namespace {

// A message and its line feed; if standard error itself cannot be written
// there is nobody left to tell, and the exit status still says it.
void print_message(std::string_view message, std::FILE* err) {
  std::string line(message);
  line += '\n';
  static_cast<void>(support::write_fully(err, line));
  std::fflush(err);
}

}  // namespace

int run(std::span<const std::string_view> args, std::FILE* out, std::FILE* err) {
  const loader::PosixFileSystem file_system;
  return run(file_system, args, out, err);
}

int run(const loader::FileSystem& file_system, std::span<const std::string_view> args,
        std::FILE* out, std::FILE* err) {
  // Position 0 is the command's own name, position 1 the story path and
  // position 2 the aspect path; anything after it is never read.
  if (args.size() < 2) {
    print_message("Please provide an input file", err);
    return 1;
  }
  const std::string_view story_path = args[1];
  std::optional<std::string_view> aspect_path;
  if (args.size() > 2) aspect_path = args[2];

  tl::expected<loader::Story, loader::LoadError> story =
      loader::load_story(file_system, story_path, aspect_path);
  if (!story) {
    print_message(loader::to_string(story.error()), err);
    return 1;
  }

  const StructuralReport report = analyze_story(*story, loader::load_jobs());
  support::OutputBuffer buffer(out);
  print_report(report, *story, buffer);
  // A report cut short must not pass for a whole one.
  if (const auto written = buffer.finish(); !written) {
    print_message(support::to_string(written.error()), err);
    return 1;
  }
  return 0;
}

}  // namespace plotweave::check
