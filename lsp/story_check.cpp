// Loading for the editor: the recovering load, so that every error shows at
// once, and the lint's warnings, each as a problem at its place.
#include "lsp/story_check.h"

#include "lint/codes.h"
#include "lint/error_hints.h"
#include "lint/lint.h"
#include "loader/load_story.h"

namespace plotweave::lsp {

namespace {

// Brings loader errors and lint warnings into the one Problem form, both through problem_of; a
// loader error is first made a lint diagnostic with the text the reading kept. check_story comes
// first: it fills the reading during the load, and story_warnings later takes its warnings from
// that same reading and story, without loading again. Places come over as line and column, while
// the byte range and the subject keep their defaults.
Problem problem_of(const lint::Diagnostic& diagnostic) {
  const lint::Code& code = lint::code(diagnostic.code);
  Problem problem;
  problem.path = diagnostic.place.file;
  problem.line = diagnostic.place.line;
  problem.column = diagnostic.place.column;
  problem.message = diagnostic.message;
  problem.code = std::string(code.code);
  problem.hint = diagnostic.hint;
  problem.severity = code.severity == lint::Severity::Error ? Severity::Error : Severity::Warning;
  problem.unnecessary = diagnostic.code == lint::CodeId::UnusedAspect;
  for (const lint::RelatedPlace& related : diagnostic.related) {
    problem.related.push_back(
        RelatedProblem{related.place.file, related.place.line, related.place.column, related.message});
  }
  return problem;
}

}  // namespace

StoryCheck check_story(const loader::FileSystem& file_system, std::string_view root,
                       std::optional<std::string_view> aspect_path) {
  StoryCheck result;
  result.reading = std::make_shared<lint::Reading>(aspect_path);
  loader::RecoveredStory recovered =
      loader::load_story_recovering(file_system, root, aspect_path, result.reading.get());
  for (const loader::LoadDiagnostic& error : recovered.errors) {
    result.problems.push_back(problem_of(lint::error_diagnostic(result.reading->text(), error)));
  }
  result.loaded = recovered.errors.empty();
  // The story is set even when there were errors, so story_warnings can dereference it for each
  // result of check_story; `loaded` alone tells whether the load was complete.
  result.story = std::make_shared<const loader::Story>(std::move(recovered.story));
  return result;
}

std::vector<Problem> story_warnings(const StoryCheck& check) {
  std::vector<Problem> problems;
  for (const lint::Diagnostic& warning : check.reading->warnings(*check.story)) {
    problems.push_back(problem_of(warning));
  }
  return problems;
}

}  // namespace plotweave::lsp
