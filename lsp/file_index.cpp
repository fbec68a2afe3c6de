// The index of a file from what the load observed: places in the line made
// places in the file's bytes.
#include "lsp/file_index.h"

namespace plotweave::lsp {

namespace {

// Builds one index per file from the callbacks of a load, adding the current line's offset to
// places within the line to get 32-bit offsets into the file. The order of calls matters: file
// resets the state kept between calls, line must precede the header and names found on it, a
// header the event that refers to it, and an aspect its values. Headers, events and names that
// arrive before the first file are dropped.
std::uint32_t narrow(std::size_t offset) { return static_cast<std::uint32_t>(offset); }

}  // namespace

void IndexBuilder::file(const loader::ObservedFile& file) {
  files_.push_back(File{std::string(file.path), file.role, file.text, {}});
  // The open headers and the last aspect are indices into the previous file's vectors and would
  // pick wrong entries in the new one.
  open_.clear();
  aspect_ = -1;
  line_ = {};
}

void IndexBuilder::end_file(std::string_view /*path*/) {
  if (files_.empty()) return;
  FileIndex& index = files_.back().index;
  index.mentions.shrink_to_fit();
  index.headers.shrink_to_fit();
  index.events.shrink_to_fit();
}

void IndexBuilder::line(const loader::ObservedLine& line) { line_ = line; }

void IndexBuilder::header(const loader::ObservedHeader& header) {
  if (files_.empty()) return;
  FileIndex& index = files_.back().index;
  Header entry;
  entry.line = narrow(header.line);
  entry.level = narrow(header.level);
  entry.line_span = Span{narrow(line_.offset), narrow(line_.offset + line_.text.size())};
  entry.name =
      Span{narrow(line_.offset + header.name.begin), narrow(line_.offset + header.name.end)};
  // Nested as the loader nests it: below the open header one depth up.
  open_.resize(std::min(open_.size(), header.depth > 0 ? header.depth - 1 : 0));
  entry.parent = open_.empty() ? -1 : open_.back();
  open_.push_back(static_cast<std::int32_t>(index.headers.size()));
  index.headers.push_back(entry);
}

void IndexBuilder::event(const loader::ObservedEvent& event) {
  if (files_.empty()) return;
  FileIndex& index = files_.back().index;
  IndexedEvent entry;
  entry.line = narrow(event.line);
  entry.last_line = narrow(event.last_line);
  entry.paragraphs = narrow(event.paragraphs);
  entry.id = event.id;
  if (event.header_line != 0) {
    // Searched from the end, where the latest headers are. The link is set both ways, using the
    // index the event gets when it is pushed below.
    for (std::size_t h = index.headers.size(); h-- > 0;) {
      if (index.headers[h].line == event.header_line) {
        entry.header = static_cast<std::int32_t>(h);
        index.headers[h].event = static_cast<std::int32_t>(index.events.size());
        break;
      }
    }
  }
  index.events.push_back(entry);
}

void IndexBuilder::name(const loader::ObservedName& name) {
  if (files_.empty() || name.role == loader::NameRole::EventSegment) return;
  FileIndex& index = files_.back().index;
  Mention mention;
  mention.name = Span{narrow(line_.offset + name.begin), narrow(line_.offset + name.end)};
  switch (name.role) {
    case loader::NameRole::Aspect:
    case loader::NameRole::DeclaredAspect:
      aspect_ = static_cast<std::int32_t>(index.mentions.size());
      mention.kind = Mention::Kind::Aspect;
      break;
    case loader::NameRole::Value:
    case loader::NameRole::FromValue:
    case loader::NameRole::ToValue:
    case loader::NameRole::DeclaredDefault:
      if (aspect_ < 0) return;  // every value follows its aspect
      mention.kind = Mention::Kind::Value;
      mention.changed = name.role == loader::NameRole::ToValue;
      break;
    case loader::NameRole::EventSegment:
      return;
  }
  mention.declaration = name.role == loader::NameRole::DeclaredAspect ||
                        name.role == loader::NameRole::DeclaredDefault;
  // An aspect points at itself, so aspect_of needs no case by kind: with an aspect at index 4, its
  // values at 5 and 6 also store 4.
  mention.aspect = mention.kind == Mention::Kind::Aspect ? narrow(index.mentions.size())
                                                         : static_cast<std::uint32_t>(aspect_);
  index.mentions.push_back(mention);
}

}  // namespace plotweave::lsp
