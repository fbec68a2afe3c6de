// The exploring subcommands' shared options.
#include "cli/search_options.h"

#include <fmt/format.h>

#include "findings/command.h"
#include "findings/gates.h"

namespace plotweave::cli {

// Registers and checks the options that several subcommands share, then converts the exploring
// ones into search options. Validators run during parsing and answer with an error message, or
// with an empty string to accept. The values themselves stay as typed in the strings they are
// bound to, so those must outlive the parse. SearchArguments::options() reads them afterwards with
// the same parsers that the validators used.
const CLI::Validator& count_validator() {
  static const CLI::Validator validator(
      [](const std::string& text) -> std::string {
        if (!findings::parse_count(text)) {
          return "a whole number of 0 or more is needed, not '" + text + "'";
        }
        return "";
      },
      "");
  return validator;
}

void add_fail_on(CLI::App& sub, std::vector<std::string>& lists) {
  sub.add_option("--fail-on", lists,
                 "Exit with status 3 when a finding of one of these kinds is found: "
                 "goal-unreachable, goal-unknown, never-possible, dead-end, soft-lock, "
                 "point-of-no-return, error, warning (comma-separated, repeatable)")
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            // The parser takes a list, so the single value is wrapped in one; an error then
            // concerns just the value being checked.
            const std::vector<std::string> one{text};
            const auto gates = findings::parse_gates(one);
            return gates ? std::string() : gates.error();
          },
          ""))
      ->type_name("KINDS")
      ->allow_extra_args(false)
      ->take_all();
}

void add_endings(CLI::App& sub, std::vector<std::string>& endings) {
  sub.add_option("--ending", endings,
                 "An intended ending, written as a goal (repeatable): play ends where one holds, "
                 "and stuck states elsewhere are dead ends")
      ->type_name("CONDITION")
      ->allow_extra_args(false)  // one each: the story and aspects after it stay theirs
      ->take_all();
}

// Binds the options to this object's members, so it must neither move nor be destroyed before
// parsing ends.
void SearchArguments::add(CLI::App& sub, std::string_view doing) {
  // Kept as typed, so that a number too large for any limit is refused as it was written.
  sub.add_option("--max-states", max_states_,
                 "Store at most N states (default 1000000; 0: none)")
      ->check(count_validator())
      ->type_name("N");
  sub.add_option("--engine", engine_,
                 "Which engines answer: auto (default: explicit, then symbolic, then directed), "
                 "explicit, symbolic or directed")
      ->check(CLI::IsMember({"auto", "explicit", "symbolic", "directed"}).description(""))
      ->type_name("ENGINE");
  sub.add_option("--max-nodes", max_nodes_,
                 "The symbolic engine's limit of decision-diagram nodes (default 16000000)")
      ->check(count_validator())
      ->type_name("N");
  sub.add_option("--time-limit", time_limit_,
                 fmt::format("Stop after this many seconds and {} (default 60; 0: none)", doing))
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            if (!explore::parse_seconds(text)) {
              return "a number of seconds (at most a year) is needed, not '" + text + "'";
            }
            return "";
          },
          ""))
      ->type_name("SECONDS");
}

explore::SearchOptions SearchArguments::options() const {
  explore::SearchOptions search;
  search.engine = explore::engine_choice(engine_).value_or(explore::EngineChoice::Auto);
  // Left as SearchOptions has it when the option was not given, so that the default is not
  // repeated here.
  if (max_states_) search.max_states = findings::parse_count(*max_states_);
  if (max_nodes_) {
    // Beyond 64 bits is as good as no limit.
    search.max_nodes = findings::parse_count(*max_nodes_)->value.value_or(~std::uint64_t{0});
  }
  search.time_limit = explore::parse_seconds(time_limit_).value_or(explore::kDefaultTimeLimit);
  return search;
}

}  // namespace plotweave::cli
