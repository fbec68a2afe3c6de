// SARIF 2.1.0, the static-analysis results format that code-scanning services
// read, written as a stream: one run of one tool, its rules, then its results
// one at a time. File locations are relative URIs under the base id
// `kStoryRoot`, so a log reads the same on every machine.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "diagnostics/json_writer.h"
#include "diagnostics/uri.h"
#include "support/output_buffer.h"

namespace plotweave::diagnostics {

// The base id that every location's relative URI is resolved against.
inline constexpr std::string_view kStoryRoot = "STORYROOT";

enum class SarifLevel : std::uint8_t { Note, Warning, Error };
[[nodiscard]] std::string_view to_string(SarifLevel level);

// A rule: what one kind of result means. `id` is stable across releases;
// results name their rule by its position in the list given to the writer.
struct SarifRule {
  std::string_view id;
  std::string_view name;               // UpperCamelCase, as SARIF recommends
  std::string_view short_description;  // one sentence
  std::string_view full_description;   // may be empty
  SarifLevel level = SarifLevel::Warning;
};

// A place in a file below the story root. `path` is relative to the root, as
// bytes (made a URI here); `line` and `column` count from 1, 0 when unknown.
struct SarifLocation {
  std::string_view path;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

// Another place that a result speaks of, with what it is.
struct SarifRelated {
  SarifLocation location;
  std::string_view message;
};

struct SarifTool {
  std::string_view name;
  std::string_view version;
  std::string_view information_uri;  // may be empty
};

// Writes the members of a property bag (SARIF's `properties`, an object
// that the writer opens and closes around them); empty for none.
using SarifProperties = std::function<void(JsonWriter& json)>;

class SarifWriter {
 public:
  // Writes everything up to the first result. `root_uri`, when given, is the
  // absolute URI of the story root (ending in '/') that `kStoryRoot` stands for.
  SarifWriter(support::OutputBuffer& out, const SarifTool& tool, std::span<const SarifRule> rules,
              std::optional<std::string_view> root_uri = std::nullopt);

  // One result of rule `rule` (its position in the rules), with its message
  // and, when it has one, its place.
  void result(std::size_t rule, SarifLevel level, std::string_view message,
              const std::optional<SarifLocation>& location);
  // The same, with the other places it speaks of (SARIF's relatedLocations,
  // numbered from 1 in the order given) and the result's properties.
  void result(std::size_t rule, SarifLevel level, std::string_view message,
              const std::optional<SarifLocation>& location, std::span<const SarifRelated> related,
              const SarifProperties& properties = {});
  // Closes the log, with the run's properties. Nothing may be written after it.
  void finish(const SarifProperties& run_properties = {});

 private:
  void physical_location(const SarifLocation& location);

  JsonWriter json_;
  std::span<const SarifRule> rules_;
};

}  // namespace plotweave::diagnostics
