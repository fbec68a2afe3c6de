// Fuzz target of plotweave lint: the input becomes a definition file or a
// small tree of them, perhaps with an aspect file, in the in-memory file
// system, and is linted. Whatever the input, the lint must not crash, must
// order its problems by file, line and column, never report one problem
// twice, count its errors and warnings right, report the exact load's error
// among its own when the story cannot be loaded and none when it can, and
// write all three output forms.
//
// Input: a byte of flags, then the files' contents separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "lint/lint.h"
#include "lint/output.h"
#include "loader/load_error.h"
#include "loader/load_story.h"
#include "loader/memory_file_system.h"
#include "support/output_buffer.h"

namespace {

namespace lint = plotweave::lint;
namespace loader = plotweave::loader;

enum Flags : std::uint8_t {
  kAspectFile = 1U << 0,  // the first part is an aspect file
  kTree = 1U << 1,        // the definition parts form a directory tree
  kDangling = 1U << 2,    // the tree also holds an editor's lock file
};

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "lint fuzzer: %s\n", what);
  std::abort();
}

std::vector<std::string_view> split_at_nul(std::string_view bytes) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t nul = bytes.find('\0');
    parts.push_back(bytes.substr(0, nul));
    if (nul == std::string_view::npos) return parts;
    bytes.remove_prefix(nul + 1);
  }
}

// The exact load's error as the lint shows it: its file, line and text.
struct ExactError {
  std::string file;
  std::optional<std::uint64_t> line;  // nothing for the aspect file, whose errors carry none
  std::string message;
};

ExactError exact_error(const loader::LoadError& error) {
  if (const auto* definition = std::get_if<loader::DefinitionError>(&error.error)) {
    if (const auto* parsing = std::get_if<loader::Parsing>(&definition->kind)) {
      return {definition->path, parsing->line_error.line, to_string(parsing->line_error.kind)};
    }
    return {definition->path, 0, to_string(definition->kind)};
  }
  const auto& aspects = std::get<loader::AspectFileError>(error.error);
  return {aspects.path, std::nullopt, to_string(aspects.kind)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t flags = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string_view> parts = split_at_nul(bytes);
  if (parts.size() > 8) return 0;

  loader::MemoryFileSystem files;
  std::optional<std::string_view> aspect_path;
  if ((flags & kAspectFile) != 0 && parts.size() > 1) {
    files.add_file("aspects.txt", parts.front());
    aspect_path = "aspects.txt";
    parts.erase(parts.begin());
  }
  std::string story_path = "story.pvd";
  if ((flags & kTree) != 0) {
    story_path = "story";
    files.add_directory("story");
    for (std::size_t i = 0; i < parts.size(); ++i) {
      files.add_file(
          "story/" + std::string(i % 2 == 0 ? "a/" : "") + "part" + std::to_string(i) + ".pvd",
          parts[i]);
    }
    if ((flags & kDangling) != 0) files.add_dangling("story/.#part0.pvd");
  } else {
    files.add_file(story_path, parts.front());
  }

  // No bound per file, so that every problem is counted and checked.
  const lint::LintReport report = lint::lint_story(
      files, story_path, aspect_path, lint::LintOptions{.max_per_file = static_cast<std::size_t>(-1)});

  std::uint64_t errors = 0;
  for (std::size_t i = 0; i < report.diagnostics.size(); ++i) {
    const lint::Diagnostic& d = report.diagnostics[i];
    errors += lint::code(d.code).severity == lint::Severity::Error ? 1 : 0;
    if (i == 0) continue;
    const lint::Diagnostic& before = report.diagnostics[i - 1];
    require(std::tie(before.place.file, before.place.line, before.place.column) <=
                std::tie(d.place.file, d.place.line, d.place.column),
            "problems out of order");
    for (std::size_t j = 0; j < i; ++j) {
      const lint::Diagnostic& other = report.diagnostics[j];
      require(!(other.code == d.code && other.place == d.place && other.message == d.message),
              "a problem reported twice");
    }
  }
  require(errors == report.summary.errors, "errors miscounted");
  require(report.diagnostics.size() == report.summary.errors + report.summary.warnings,
          "warnings miscounted");

  const auto exact = loader::load_story(files, story_path, aspect_path);
  if (exact) {
    require(errors == 0, "an error where the exact load has none");
    require(report.summary.events == exact->model().event_count(), "events miscounted");
  } else {
    const ExactError wanted = exact_error(exact.error());
    bool found = false;
    for (const lint::Diagnostic& d : report.diagnostics) {
      found |= lint::code(d.code).severity == lint::Severity::Error &&
               d.place.file == wanted.file && (!wanted.line || d.place.line == *wanted.line) &&
               d.message == wanted.message;
    }
    require(found, "the exact load's error is not among the lint's");
  }

  for (const lint::Format format : {lint::Format::Text, lint::Format::Json, lint::Format::Sarif}) {
    std::FILE* sink = std::fopen("/dev/null", "w");
    require(sink != nullptr, "cannot open /dev/null");
    plotweave::support::OutputBuffer out(sink);
    lint::write_report(report, {format, story_path}, out);
    require(out.finish().has_value(), "the report cannot be written");
    std::fclose(sink);
  }
  return 0;
}
