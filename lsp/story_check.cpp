// Loading for the editor: the load error as a problem at its place.
#include "lsp/story_check.h"

#include <variant>

#include "loader/load_error.h"
#include "loader/load_story.h"

namespace plotweave::lsp {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// The character or name a line error is about, if it names one.
std::string subject_of(const loader::LineErrorKind& kind) {
  std::string subject;
  std::visit(Overloaded{
                 [&](const loader::InvalidEventNameCharacter& e) {
                   subject = loader::to_utf8(e.character);
                 },
                 [&](const loader::ExpressionFailed& e) {
                   if (const auto* bad =
                           std::get_if<loader::InvalidCharacter>(&e.error.condition_error)) {
                     subject = loader::to_utf8(bad->character);
                   }
                 },
                 [&](const loader::AspectDeclaration& e) {
                   if (const auto* adding = std::get_if<loader::AddingDefaultAspect>(&e.error)) {
                     if (const auto* bad =
                             std::get_if<loader::InvalidCharacter>(&adding->error)) {
                       subject = loader::to_utf8(bad->character);
                     }
                   }
                 },
                 [](const auto&) {},
             },
             kind);
  return subject;
}

Problem problem_of(const loader::LoadError& error) {
  Problem problem;
  problem.message = to_string(error);
  problem.code = "load-error";
  if (const auto* definition = std::get_if<loader::DefinitionError>(&error.error)) {
    problem.path = definition->path;
    if (const auto* parsing = std::get_if<loader::Parsing>(&definition->kind)) {
      problem.line = static_cast<std::uint32_t>(parsing->line_error.line);
      problem.subject = subject_of(parsing->line_error.kind);
      // The message without the file and line, which the editor shows anyway.
      problem.message = to_string(parsing->line_error.kind);
    }
  } else {
    const auto& aspect_file = std::get<loader::AspectFileError>(error.error);
    problem.path = aspect_file.path;
  }
  return problem;
}

}  // namespace

StoryCheck check_story(const loader::FileSystem& file_system, std::string_view root,
                       std::optional<std::string_view> aspect_path) {
  StoryCheck result;
  auto loaded = loader::load_story(file_system, root, aspect_path);
  if (loaded) {
    result.story = std::make_shared<const loader::Story>(std::move(*loaded));
  } else {
    result.problems.push_back(problem_of(loaded.error()));
  }
  return result;
}

}  // namespace plotweave::lsp
