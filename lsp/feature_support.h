// What the features share: the file of a path, the name at a byte, the
// ranges of spans and lines, and what a name stands for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lsp/features.h"
#include "lsp/file_index.h"
#include "lsp/story_reading.h"
#include "lsp/workspace.h"

namespace plotweave::lsp {

// What a name in the text stands for: an aspect, or a value of an aspect.
struct Target {
  Mention::Kind kind = Mention::Kind::Aspect;
  std::string_view aspect;
  std::string_view value;
  [[nodiscard]] bool names(const Mention& mention, const FileIndex& index,
                           std::string_view text) const {
    return mention.kind == kind &&
           (kind == Mention::Kind::Aspect
                ? mention.name.of(text) == aspect
                : mention.name.of(text) == value && index.aspect_of(mention).of(text) == aspect);
  }
};

// The name under byte `offset` of the file (a cursor just after a name is on it).
struct Pointed {
  const ReadFile* file = nullptr;
  const Mention* mention = nullptr;
  Target target;
};
[[nodiscard]] Pointed mention_at(const Workspace& workspace, std::string_view path,
                                 std::size_t offset);

[[nodiscard]] Range range_of(const SourceText& text, Span span);
[[nodiscard]] Location location_of(const SourceText& text, Span span);

}  // namespace plotweave::lsp
