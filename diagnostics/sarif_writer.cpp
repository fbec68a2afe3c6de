// The SARIF writer: the fixed frame of one run around results streamed in.
#include "diagnostics/sarif_writer.h"

#include <cstdio>
#include <cstdlib>

#include "diagnostics/uri.h"

namespace plotweave::diagnostics {
namespace {

// Streams a SARIF log through a JSON writer, piece by piece, so no list of results is built up
// here. The constructor writes the tool and its rules and leaves four levels open: the log object,
// the `runs` array, the run object and the `results` array. Each result call appends one complete
// object to that innermost array, and `finish` closes the four levels from the inside out. The
// order is therefore construct, any number of results, then `finish` once; without `finish` the
// JSON stays cut off. Results refer to the rules by index, through a view of the caller's list
// that is kept for the whole run.
constexpr std::string_view kSchema = "https://json.schemastore.org/sarif-2.1.0.json";

void text_object(JsonWriter& json, std::string_view name, std::string_view text) {
  json.key(name);
  json.begin_object();
  json.member("text", text);
  json.end_object();
}

// An empty function writes no `properties` key at all, rather than an empty object. The callback
// runs inside the open object, so it must close whatever it opens, or the `end_object` after it
// closes the wrong level.
void property_bag(JsonWriter& json, const SarifProperties& properties) {
  if (!properties) return;
  json.key("properties");
  json.begin_object();
  properties(json);
  json.end_object();
}

}  // namespace

std::string_view to_string(SarifLevel level) {
  switch (level) {
    case SarifLevel::Note:
      return "note";
    case SarifLevel::Warning:
      return "warning";
    case SarifLevel::Error:
      return "error";
  }
  // Reached only by a value that is none of the enumerators, for instance one made by a cast.
  return {};
}

// `rules_` is a span, not a copy: the rule array and the strings it views must outlive the writer,
// because every later result reads its rule's id from there. `tool` is read only during
// construction.
SarifWriter::SarifWriter(support::OutputBuffer& out, const SarifTool& tool,
                         std::span<const SarifRule> rules, std::optional<std::string_view> root_uri)
    : json_(out), rules_(rules) {
  json_.begin_object();
  json_.member("$schema", kSchema);
  json_.member("version", std::string_view("2.1.0"));
  json_.key("runs");
  json_.begin_array();
  json_.begin_object();
  json_.key("tool");
  json_.begin_object();
  json_.key("driver");
  json_.begin_object();
  json_.member("name", tool.name);
  json_.member("version", tool.version);
  if (!tool.information_uri.empty()) json_.member("informationUri", tool.information_uri);
  json_.key("rules");
  json_.begin_array();
  for (const SarifRule& rule : rules) {
    json_.begin_object();
    json_.member("id", rule.id);
    json_.member("name", rule.name);
    text_object(json_, "shortDescription", rule.short_description);
    if (!rule.full_description.empty()) {
      text_object(json_, "fullDescription", rule.full_description);
    }
    json_.key("defaultConfiguration");
    json_.begin_object();
    json_.member("level", to_string(rule.level));
    json_.end_object();
    json_.end_object();
  }
  json_.end_array();
  json_.end_object();  // driver
  json_.end_object();  // tool
  // Without a root the base id goes undefined in the log, though each location still names it;
  // whoever reads the log then has to supply the root.
  if (root_uri) {
    json_.key("originalUriBaseIds");
    json_.begin_object();
    json_.key(kStoryRoot);
    json_.begin_object();
    json_.member("uri", *root_uri);
    json_.end_object();
    json_.end_object();
  }
  // This must be the last key opened here, since the array stays open for the result calls that
  // follow.
  json_.key("results");
  json_.begin_array();
}

void SarifWriter::result(std::size_t rule, SarifLevel level, std::string_view message,
                         const std::optional<SarifLocation>& location) {
  result(rule, level, message, location, {});
}

// Writes a key with its value, so it must be called while an object is open. The main location and
// the related ones share it, which gives both the same form.
void SarifWriter::physical_location(const SarifLocation& location) {
  json_.key("physicalLocation");
  json_.begin_object();
  json_.key("artifactLocation");
  json_.begin_object();
  json_.member("uri", relative_uri(location.path));
  json_.member("uriBaseId", kStoryRoot);
  json_.end_object();
  if (location.line > 0) {
    json_.key("region");
    json_.begin_object();
    json_.member("startLine", location.line);
    if (location.column > 0) json_.member("startColumn", location.column);
    json_.end_object();
  }
  json_.end_object();
}

void SarifWriter::result(std::size_t rule, SarifLevel level, std::string_view message,
                         const std::optional<SarifLocation>& location,
                         std::span<const SarifRelated> related, const SarifProperties& properties) {
  // Checked before anything is written. With two rules, indexes 0 and 1 pass and 2 aborts; with an
  // empty rule list any result aborts.
  if (rule >= rules_.size()) {
    std::fputs("internal error: SARIF result of an unknown rule\n", stderr);
    std::abort();
  }
  json_.begin_object();
  json_.member("ruleId", rules_[rule].id);
  json_.member("ruleIndex", static_cast<std::uint64_t>(rule));
  json_.member("level", to_string(level));
  json_.key("message");
  json_.begin_object();
  json_.key("text");
  // Messages take the display form instead of going through `member`, since they can carry control
  // characters; a trailing newline, for example, comes out as U+FFFD.
  json_.display_string(message);
  json_.end_object();
  if (location) {
    json_.key("locations");
    json_.begin_array();
    json_.begin_object();
    physical_location(*location);
    json_.end_object();
    json_.end_array();
  }
  if (!related.empty()) {
    json_.key("relatedLocations");
    json_.begin_array();
    for (std::size_t i = 0; i < related.size(); ++i) {
      json_.begin_object();
      json_.member("id", static_cast<std::uint64_t>(i + 1));
      physical_location(related[i].location);
      json_.key("message");
      json_.begin_object();
      json_.key("text");
      json_.display_string(related[i].message);
      json_.end_object();
      json_.end_object();
    }
    json_.end_array();
  }
  property_bag(json_, properties);
  json_.end_object();
}

void SarifWriter::finish(const SarifProperties& run_properties) {
  // The `results` array has to close first, so that the properties land in the run object beside
  // it.
  json_.end_array();  // results
  property_bag(json_, run_properties);
  json_.end_object();  // run
  json_.end_array();   // runs
  json_.end_object();  // log
  json_.newline();
}

}  // namespace plotweave::diagnostics
