// The one place where the server loads a story and learns what is wrong with
// it: the recovering load and the lint's warnings, each with its file and line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lint/reading.h"
#include "loader/file_system.h"
#include "loader/story.h"

namespace plotweave::lsp {

enum class Severity : std::uint8_t { Error = 1, Warning = 2, Information = 3, Hint = 4 };

// Another place a problem speaks of (the other way of a refused pair).
struct RelatedProblem {
  std::string path;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::string message;
};

struct Problem {
  std::string path;          // as the loader's messages name it
  std::uint32_t line = 0;    // from 1; 0 for the file as a whole
  std::uint32_t column = 0;  // in characters from 1; 0 for the whole line
  // The bytes of the line the problem is about, when known exactly.
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  // The name or character the problem is about, to find its place on the
  // line when no column is known.
  std::string subject;
  std::string message;
  std::string code;
  std::string hint;
  Severity severity = Severity::Error;
  bool unnecessary = false;  // shown faded: nothing uses it
  bool whole_header = false;  // at the name of the header on its line
  std::vector<RelatedProblem> related;
};

struct StoryCheck {
  // The story as far as it loaded (events and lines in error left out);
  // shared by the requests that read it.
  std::shared_ptr<const loader::Story> story;
  bool loaded = false;  // without any error
  std::vector<Problem> problems;
  // What the lint keeps of the same reading, for its warnings.
  std::shared_ptr<lint::Reading> reading;
};

// Loads the story at `root` (with the aspect file `aspect_path`) from
// `file_system`, going on after errors, and lists the errors.
[[nodiscard]] StoryCheck check_story(const loader::FileSystem& file_system, std::string_view root,
                                     std::optional<std::string_view> aspect_path);

// The lint's warnings of the story of `check`, from the same reading.
[[nodiscard]] std::vector<Problem> story_warnings(const StoryCheck& check);

}  // namespace plotweave::lsp
