// The lint's SARIF log beside its JSON: the error the checker stops at and
// what the bound of a file left out.
#include "lint/output.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "loader/memory_file_system.h"
#include "support/test_streams.h"

namespace plotweave::lint {
namespace {

nlohmann::json written(const LintReport& report, Format format) {
  support::testing::MemoryStream stream;
  support::OutputBuffer buffer(stream.file());
  write_report(report, ReportOptions{format, "a.pvd"}, buffer);
  EXPECT_TRUE(buffer.finish().has_value());
  return nlohmann::json::parse(stream.text());
}

// Ten headers that open nothing, then the checker's error, then five more
// errors: three problems of the file are shown, the checker's error among them.
TEST(LintSarif, MarksTheCheckersErrorAndCountsWhatTheBoundLeftOut) {
  loader::MemoryFileSystem files;
  std::string text;
  for (int h = 0; h < 10; ++h) text += "# h" + std::to_string(h) + "\n";
  text += "# e\nx: !\n";
  for (int e = 0; e < 5; ++e) text += "# f" + std::to_string(e) + "\nx: !\n";
  files.add_file("a.pvd", text);
  const LintReport report =
      lint_story(files, "a.pvd", std::nullopt, LintOptions{.max_per_file = 3});

  const nlohmann::json json = written(report, Format::Json);
  const nlohmann::json run = written(report, Format::Sarif).at("runs").at(0);
  const nlohmann::json& results = run.at("results");
  ASSERT_EQ(results.size(), json.at("diagnostics").size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    const bool stops = json["diagnostics"][i]["checker_stops_here"];
    EXPECT_EQ(results[i].contains("properties"), stops) << i;
    if (stops) {
      EXPECT_EQ(results[i]["properties"], (nlohmann::json{{"checkerStopsHere", true}}));
    }
  }
  EXPECT_EQ(results.back().at("ruleId"), "E05");
  EXPECT_TRUE(results.back().contains("properties"));
  EXPECT_EQ(run.at("properties"),
            nlohmann::json::parse(R"({"omitted": [{"artifactLocation": {"uri": "a.pvd",
                                   "uriBaseId": "STORYROOT"}, "errors": 5, "warnings": 7}]})"));

  // Warnings only, none left out: neither property.
  loader::MemoryFileSystem few;
  few.add_file("a.pvd", "# h\n");
  const nlohmann::json clean =
      written(lint_story(few, "a.pvd", std::nullopt), Format::Sarif).at("runs").at(0);
  ASSERT_FALSE(clean.at("results").empty());
  for (const nlohmann::json& result : clean["results"]) EXPECT_FALSE(result.contains("properties"));
  EXPECT_FALSE(clean.contains("properties"));
}

}  // namespace
}  // namespace plotweave::lint
