// Problems as diagnostics: each at its range in the protocol's count.
#include <fmt/format.h>

#include "loader/condition_names.h"
#include "lsp/feature_support.h"
#include "support/display_text.h"
#include "support/utf8.h"
#include "syntax/white_space.h"

namespace plotweave::lsp {

namespace {

// Where the name or character at `begin` ends: a name runs to the next
// character that ends names (":;>&|()#") or the line's end, trimmed; any other
// character, ASCII or not, that the name rule refuses is one alone.
std::size_t name_end(std::string_view line, std::size_t begin) {
  if (begin >= line.size()) return line.size();
  const auto c = static_cast<unsigned char>(line[begin]);
  const std::size_t next = support::byte_of_column(line.substr(begin), 2) + begin;
  const bool name = c >= 0x80 ? !loader::find_invalid_character(line.substr(begin, next - begin))
                              : (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                                    (c >= 'a' && c <= 'z') || c == '_' || c == '-';
  if (!name) return next;
  std::size_t end = line.find_first_of(":;>&|()#", begin);
  if (end == std::string_view::npos) end = line.size();
  const std::string_view run = syntax::trim(line.substr(begin, end - begin));
  return begin + run.size();
}

// The range of a place the loader names: line `line` (from 1; 0 for the
// file), at `column` (characters from 1; 0 for the whole line) or at the
// name `subject` on the line.
Range place_range(const SourceText* text, std::uint32_t line, std::uint32_t column,
                  std::string_view subject, bool whole_header) {
  if (text == nullptr) return Range{};
  const std::string_view row = text->loader_line(line);
  const std::size_t start = text->loader_line_start(line);
  std::size_t begin = 0;
  std::size_t end = row.size();
  if (column > 0) {
    begin = support::byte_of_column(row, column);
    end = subject.empty() ? name_end(row, begin) : std::min(row.size(), begin + subject.size());
  } else if (!subject.empty() && line > 0) {
    if (const std::size_t found = row.find(subject); found != std::string_view::npos) {
      begin = found;
      end = found + subject.size();
    }
  }
  if (whole_header && row.starts_with('#')) {
    const std::size_t level = std::min(row.find_first_not_of('#'), row.size());
    const std::string_view name = syntax::trim(row.substr(level));
    if (!name.empty()) {
      begin = static_cast<std::size_t>(name.data() - row.data());
      end = begin + name.size();
    }
  } else if (column == 0 && begin == 0 && end == row.size()) {
    // The whole line, without its indentation.
    const std::string_view trimmed = syntax::trim(row);
    if (!trimmed.empty()) {
      begin = static_cast<std::size_t>(trimmed.data() - row.data());
      end = begin + trimmed.size();
    }
  }
  return Range{text->lines.position(start + begin), text->lines.position(start + end)};
}

const SourceText* text_of(const Workspace& workspace, const ReadFile* file, std::string_view path) {
  if (file != nullptr && file->text->path == path) return file->text.get();
  const ReadFile* found = workspace.reading().find(path);
  return found == nullptr ? nullptr : found->text.get();
}

Diagnostic diagnostic_of(const Workspace& workspace, const ReadFile* file, const Problem& problem) {
  Diagnostic diagnostic;
  const SourceText* text = text_of(workspace, file, problem.path);
  if (problem.span && text != nullptr) {
    diagnostic.range = range_of(*text, *problem.span);
  } else {
    diagnostic.range =
        place_range(text, problem.line, problem.column, problem.subject, problem.whole_header);
  }
  diagnostic.severity = problem.severity;
  diagnostic.code = problem.code;
  diagnostic.message = support::display_text(problem.message);
  if (!problem.hint.empty()) diagnostic.message += "\n" + support::display_text(problem.hint);
  for (const RelatedProblem& related : problem.related) {
    const SourceText* other = text_of(workspace, file, related.path);
    diagnostic.related.push_back(RelatedInformation{
        Location{related.path, place_range(other, related.line, related.column, {}, false)},
        support::display_text(related.message)});
  }
  diagnostic.unnecessary = problem.unnecessary;
  return diagnostic;
}

}  // namespace

std::vector<Diagnostic> diagnostics_of(const Workspace& workspace, const ReadFile* file,
                                       const std::vector<Problem>& problems, std::size_t more) {
  std::vector<Diagnostic> out;
  const std::size_t shown = std::min(problems.size(), kMaxDiagnostics);
  out.reserve(shown + 1);
  for (std::size_t i = 0; i < shown; ++i)
    out.push_back(diagnostic_of(workspace, file, problems[i]));
  const std::size_t rest = problems.size() - shown + more;
  if (rest > 0) {
    // One more says how many are not shown, at the last one shown.
    Diagnostic last;
    if (!out.empty()) last.range = out.back().range;
    last.severity = more > 0 ? Severity::Error : problems[shown].severity;
    for (std::size_t i = shown; i < problems.size(); ++i) {
      last.severity = std::min(last.severity, problems[i].severity);
    }
    last.code = "more";
    last.message =
        fmt::format("and {} more {} in this file", rest, rest == 1 ? "problem" : "problems");
    out.push_back(std::move(last));
  }
  return out;
}

}  // namespace plotweave::lsp
