// The SARIF writer: the frame of one run, rules, results with and without a
// place, and relative URIs that keep any file name.
#include "diagnostics/sarif_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>

#include "support/test_streams.h"

namespace plotweave::diagnostics {
namespace {

using support::testing::MemoryStream;

// Checks the SARIF writer by parsing its output back with an independent JSON library and looking
// at the resulting tree, so the tests don't depend on spacing, and malformed output fails in the
// parse. Most cases go through a helper that writes a whole log into a memory stream, using the
// two rules here: the first has no full description and the second has one, which covers both
// forms. The related-locations case builds its own log, and the last test calls the URI functions
// directly.
constexpr std::array kRules = {
    SarifRule{"never-possible", "NeverPossible", "An event can never happen.", "",
              SarifLevel::Warning},
    SarifRule{"stuck-state", "StuckState", "A state without a way on.", "More.", SarifLevel::Note},
};

// Builds one complete log and returns it parsed. `root` decides whether the base id gets defined;
// `with_results` false leaves the results array empty.
nlohmann::json log_of(const std::optional<std::string_view>& root, bool with_results) {
  MemoryStream stream;
  support::OutputBuffer buffer(stream.file());
  SarifWriter sarif(buffer, {"plotweave", "1.2.3", "https://example.org/"}, kRules, root);
  if (with_results) {
    // The message holds quotes, which JSON must escape, and the three UTF-8 bytes of U+25B6; the
    // path holds a space, which its URI must encode.
    sarif.result(0, SarifLevel::Warning, "event \"a \xE2\x96\xB6 b\" can never happen",
                 SarifLocation{"harbour/quay side.pvd", 3, 1});
    // This one ends in a newline and has no place, to exercise the display form and the missing
    // `locations` together.
    sarif.result(1, SarifLevel::Note, "stuck at the start\n", std::nullopt);
    sarif.result(1, SarifLevel::Note, "file only", SarifLocation{"x.pvd", 0, 0});
  }
  sarif.finish();
  // The buffer is finished before the stream's text is read, so that everything written has
  // reached the stream and a write error shows up here.
  EXPECT_TRUE(buffer.finish().has_value());
  return nlohmann::json::parse(stream.text());
}

TEST(SarifWriter, WritesOneRunWithToolRulesAndResults) {
  const nlohmann::json log = log_of(std::nullopt, true);
  EXPECT_EQ(log.at("version"), "2.1.0");
  const nlohmann::json& run = log.at("runs").at(0);
  const nlohmann::json& driver = run.at("tool").at("driver");
  EXPECT_EQ(driver.at("name"), "plotweave");
  EXPECT_EQ(driver.at("version"), "1.2.3");
  ASSERT_EQ(driver.at("rules").size(), 2U);
  EXPECT_EQ(driver.at("rules")[1].at("id"), "stuck-state");
  EXPECT_EQ(driver.at("rules")[1].at("defaultConfiguration").at("level"), "note");
  // Rule 0 has an empty full description, which must drop the key instead of writing empty text.
  EXPECT_FALSE(driver.at("rules")[0].contains("fullDescription"));
  EXPECT_FALSE(run.contains("originalUriBaseIds"));

  const nlohmann::json& results = run.at("results");
  ASSERT_EQ(results.size(), 3U);
  EXPECT_EQ(results[0].at("ruleId"), "never-possible");
  EXPECT_EQ(results[0].at("ruleIndex"), 0);
  EXPECT_EQ(results[0].at("level"), "warning");
  const nlohmann::json& place = results[0].at("locations")[0].at("physicalLocation");
  EXPECT_EQ(place.at("artifactLocation").at("uri"), "harbour/quay%20side.pvd");
  EXPECT_EQ(place.at("artifactLocation").at("uriBaseId"), "STORYROOT");
  EXPECT_EQ(place.at("region").at("startLine"), 3);
  EXPECT_EQ(place.at("region").at("startColumn"), 1);
  // Messages in the display form; a result without a place has no locations.
  EXPECT_EQ(results[1].at("message").at("text"), "stuck at the start\xEF\xBF\xBD");
  EXPECT_FALSE(results[1].contains("locations"));
  // The location itself is present here; only its region is left out.
  EXPECT_FALSE(results[2].at("locations")[0].at("physicalLocation").contains("region"));
}

TEST(SarifWriter, NamesTheRootWhenGivenAndWritesEmptyResults) {
  const nlohmann::json log = log_of("file:///stories/harbour/", false);
  const nlohmann::json& run = log.at("runs").at(0);
  EXPECT_EQ(run.at("originalUriBaseIds").at("STORYROOT").at("uri"), "file:///stories/harbour/");
  // `results` must be there as an empty array even when nothing was reported; `at` throws if the
  // key is missing.
  EXPECT_TRUE(run.at("results").empty());
}

TEST(SarifWriter, NumbersRelatedLocationsFromOne) {
  MemoryStream stream;
  support::OutputBuffer buffer(stream.file());
  SarifWriter sarif(buffer, {"plotweave", "1.2.3", ""}, kRules);
  // The first place has a line but no column and the second has both; the checks below look at the
  // second, whose id must be 2 although its index is 1.
  const std::array related = {SarifRelated{SarifLocation{"a.pvd", 4, 0}, "the earlier way"},
                              SarifRelated{SarifLocation{"b c.pvd", 7, 2}, "the other"}};
  sarif.result(0, SarifLevel::Warning, "confused", SarifLocation{"a.pvd", 2, 0}, related);
  sarif.finish();
  ASSERT_TRUE(buffer.finish().has_value());
  const nlohmann::json result = nlohmann::json::parse(stream.text()).at("runs")[0].at("results")[0];
  ASSERT_EQ(result.at("relatedLocations").size(), 2U);
  const nlohmann::json& second = result.at("relatedLocations")[1];
  EXPECT_EQ(second.at("id"), 2);
  EXPECT_EQ(second.at("message").at("text"), "the other");
  EXPECT_EQ(second.at("physicalLocation").at("artifactLocation").at("uri"), "b%20c.pvd");
  EXPECT_EQ(second.at("physicalLocation").at("region").at("startColumn"), 2);
}

TEST(SarifUris, PercentEncodeEverythingButUnreservedAndSlash) {
  EXPECT_EQ(relative_uri("a/b-c_d.e~f.pvd"), "a/b-c_d.e~f.pvd");
  EXPECT_EQ(relative_uri("quay side/#1?.pvd"), "quay%20side/%231%3F.pvd");
  // Encoding works on single bytes: the two bytes of one accented letter give two escapes, and a
  // lone 0xFF, which is not valid UTF-8, gives `%FF` rather than an error.
  EXPECT_EQ(relative_uri("caf\xC3\xA9\xFF.pvd"), "caf%C3%A9%FF.pvd");
  EXPECT_EQ(directory_file_uri("/stories/my story"), "file:///stories/my%20story/");
  EXPECT_EQ(directory_file_uri("/"), "file:///");
}

}  // namespace
}  // namespace plotweave::diagnostics
