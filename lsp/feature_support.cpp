// The helpers the features share.
#include "lsp/feature_support.h"

#include <algorithm>

namespace plotweave::lsp {

// Finds the name under a byte by binary search, which needs the file's mentions sorted by where
// they begin, and turns byte spans into line positions and locations.
Pointed mention_at(const Workspace& workspace, std::string_view path, std::size_t offset) {
  Pointed pointed;
  pointed.file = workspace.reading().find(path);
  if (pointed.file == nullptr) return pointed;
  const auto& mentions = pointed.file->index->mentions;
  // The last name that begins at or before the byte.
  const auto after =
      std::upper_bound(mentions.begin(), mentions.end(), offset,
                       [](std::size_t at, const Mention& m) { return at < m.name.begin; });
  if (after == mentions.begin()) return pointed;
  const Mention& mention = *(after - 1);
  // The end counts as a hit: a name over bytes [4, 7) answers offsets 4 to 7, and an empty name
  // none.
  if (offset > mention.name.end || mention.name.end == mention.name.begin) return pointed;
  pointed.mention = &mention;
  const std::string_view text = pointed.file->text->text();
  // These views point into the file's text and must not outlive it.
  pointed.target =
      Target{mention.kind, pointed.file->index->aspect_of(mention).of(text),
             mention.kind == Mention::Kind::Value ? mention.name.of(text) : std::string_view()};
  return pointed;
}

Range range_of(const SourceText& text, Span span) {
  return Range{text.lines.position(span.begin), text.lines.position(span.end)};
}

Location location_of(const SourceText& text, Span span) {
  return Location{text.path, range_of(text, span)};
}

}  // namespace plotweave::lsp
