// Completion of aspect and value names.
#include <set>

#include "lsp/feature_support.h"
#include "support/utf8.h"
#include "syntax/white_space.h"

namespace plotweave::lsp {

namespace {

// Offers the names that fit what is typed before the cursor. The text is cut down to the current
// segment, a colon in it decides between aspects and values, and the names from the workspace's
// reading and from the file's own mentions are filtered by prefix, whatever the case of ASCII
// letters. They pass through a sorted set, so the list has no duplicates and a steady order, and
// it stops at this many.
constexpr std::size_t kMaxCompletions = 1000;

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The bytes of non-ASCII characters lie outside `A` to `Z`, so UTF-8 sequences pass unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

}  // namespace

CompletionList completion(const Workspace& workspace, std::string_view path,
                          std::string_view line_text, std::size_t byte) {
  CompletionList result;
  byte = std::min(byte, line_text.size());
  const std::string_view before = line_text.substr(0, byte);
  const ReadFile* file = workspace.reading().find(path);
  const bool aspect_file = file != nullptr && file->text->role == FileRole::AspectFile;
  if (!aspect_file && !before.empty() && before.front() == '#') return result;    // a header
  if (!aspect_file && before.find('#') != std::string_view::npos) return result;  // a comment
  std::string_view segment = before;
  if (!aspect_file) {
    // In `(mood: calm & pl` only ` pl` remains, so the colon of the earlier condition does not
    // count.
    const std::size_t cut = before.find_last_of("&|()");
    if (cut != std::string_view::npos) segment = before.substr(cut + 1);
  }
  const std::size_t colon = segment.find(':');
  const bool values = colon != std::string_view::npos;
  std::string_view word;
  std::string_view aspect;
  if (!values) {
    word = syntax::trim(segment);
  } else {
    aspect = syntax::trim(segment.substr(0, colon));
    const std::string_view rest = segment.substr(colon + 1);
    // With `mood: calm > an` the last `>` leaves `an` as the word, while `mood` stays the aspect.
    const std::size_t cut = rest.find_last_of(";>");
    word = syntax::trim(cut == std::string_view::npos ? rest : rest.substr(cut + 1));
  }
  // The names the load met in the files as they are read, and those the
  // file's text mentions now (on lines the load refused too).
  std::set<std::string, std::less<>> names;
  const auto& met = workspace.reading().names();
  if (!values) {
    for (const auto& [name, use] : met) names.insert(name);
  } else if (const auto it = met.find(aspect); it != met.end()) {
    for (const auto& [name, count] : it->second.values) names.insert(name);
  }
  if (file != nullptr) {
    const std::string_view text = file->text->text();
    for (const Mention& m : file->index->mentions) {
      if (!values && m.kind == Mention::Kind::Aspect) names.emplace(m.name.of(text));
      if (values && m.kind == Mention::Kind::Value &&
          file->index->aspect_of(m).of(text) == aspect) {
        names.emplace(m.name.of(text));
      }
    }
  }
  const std::string prefix = lower_ascii(word);
  for (const std::string& name : names) {
    if (name.empty() || !support::is_valid_utf8(name)) continue;
    if (!prefix.empty() && !lower_ascii(name).starts_with(prefix)) continue;
    // Tested only when another name fits, so exactly 1000 matches still count as a complete list.
    if (result.items.size() >= kMaxCompletions) {
      result.incomplete = true;
      break;
    }
    result.items.push_back(CompletionItem{name, values});
  }
  return result;
}

}  // namespace plotweave::lsp
