// Where the recovering load sends each error as it is found. The exact load
// has no sink and ends at the first error; with one, the steps record the
// error and go on. What turns an error into a diagnostic lives with the
// recovering load, so the checker carries none of it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "loader/load_error.h"
#include "model/story_model.h"
#include "syntax/expression.h"

namespace plotweave::loader {

// The leaves of an event at the end of one of its expression lines, and that
// line's number.
struct LineLeaves {
  std::uint64_t leaves;
  std::uint64_t line;
};

// An event whose way `refused` the model refused with `error`: its tree, its
// ways in order (the expansion of the tree) and where its lines end.
struct RefusedWays {
  const syntax::Expression<model::Entry>& event;
  std::span<const std::span<const model::Entry>> ways;
  std::size_t refused;
  model::ChangeError error;
  std::span<const LineLeaves> lines;
};

class ErrorSink {
 public:
  // An error of the aspect file, at `line` (0 for the file as a whole), whose
  // text is `text` (empty when the line could not be read).
  virtual void aspect_file_error(AspectFileError error, std::uint64_t line,
                                 std::string_view text) = 0;
  // An error of an entry of the walk (query, open, list).
  virtual void definition_error(DefinitionError error) = 0;
  // An error of a line of the definition file at `path`, with the line's text
  // (empty when it could not be read, or for an error of a whole event).
  virtual void line_error(std::string_view path, LineError error, std::string_view text) = 0;
  // The same for a refused way, with what explains it.
  virtual void refused_ways(std::string_view path, LineError error, const RefusedWays& ways) = 0;

 protected:
  ErrorSink() = default;
  ErrorSink(const ErrorSink&) = default;
  ErrorSink& operator=(const ErrorSink&) = default;
  ~ErrorSink() = default;
};

}  // namespace plotweave::loader
