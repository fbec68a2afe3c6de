// `plotweave play`: its options, translated into one run of the play library.
#include <unistd.h>

#include <CLI/App.hpp>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/search_options.h"
#include "play/run.h"

namespace plotweave::cli {

// Declares the `play` subcommand, with its interactive, replay and random modes, and defers the
// run to an `action`. Option dependencies are enforced by CLI11 while it parses, so the callback
// sees only permitted combinations. Numbers are kept as text, checked as they are parsed and
// converted in the callback. What depends on the streams is settled later still, when the action
// runs with its context.
void add_play_command(CLI::App& app, Action& action) {
  CLI::App* sub = app.add_subcommand(
      "play", "Play the story, replay a playthrough as a test, or send random players through it");
  auto options = std::make_shared<play::RunOptions>();
  sub->add_option("STORY", options->story.story_path,
                  "The story: a definition file or a folder of them")
      ->required();
  sub->add_option("ASPECTS", options->story.aspect_path, "An aspect file, read first");
  sub->add_option("--goal", options->story.goals,
                  "A goal, as explore takes it: a condition 'aspect: value', an event by its "
                  "name or the end of it, or parts joined by & (repeatable)")
      ->type_name("GOAL")
      ->allow_extra_args(false)
      ->take_all();
  sub->add_option("--ending", options->story.endings,
                  "An intended end of play, as a goal is written (repeatable)")
      ->type_name("ENDING")
      ->allow_extra_args(false)
      ->take_all();
  // The option is kept so that `--expect` can require it and `--random` can exclude it.
  CLI::Option* replay =
      sub->add_option("--replay", options->replay,
                      "Replay the playthrough in FILE as a test: status 3 at the first step "
                      "that does not apply")
          ->type_name("FILE");
  sub->add_option("--expect", options->expects,
                  "With --replay: what must hold once every step is taken (repeatable)")
      ->type_name("CONDITION")
      ->allow_extra_args(false)
      ->take_all()
      ->needs(replay);
  // An optional tells an absent option from a given one: `--random 0` still sets the number of
  // players, to 0.
  auto random = std::make_shared<std::optional<std::string>>();
  CLI::Option* players =
      sub->add_option("--random", *random, "Send N random players through the story and report")
          ->check(count_validator())
          ->type_name("N")
          ->excludes(replay);
  auto seed = std::make_shared<std::optional<std::string>>();
  sub->add_option("--seed", *seed,
                  "With --random: the seed, for the same players again (default 1)")
      ->check(count_validator())
      ->type_name("S")
      ->needs(players);
  auto steps = std::make_shared<std::optional<std::string>>();
  sub->add_option("--steps", *steps,
                  "With --random: stop each player after MAX steps (default 1000)")
      ->check(count_validator())
      ->type_name("MAX")
      ->needs(players);
  auto format = std::make_shared<std::string>("text");
  sub->add_option("--format", *format, "With --random: the report's form, text (default) or json")
      ->check(CLI::IsMember({"text", "json"}).description(""))
      ->type_name("FORMAT")
      ->needs(players);
  auto max_states = std::make_shared<std::optional<std::string>>();
  sub->add_option("--max-states", *max_states,
                  "The search of 'w' stores at most N states (default 1000000, fewer for wide "
                  "states)")
      ->check(count_validator())
      ->type_name("N");
  sub->callback([options, random, seed, steps, format, max_states, &action] {
    // Beyond 64 bits is as good as the largest number.
    const auto count = [](const std::optional<std::string>& text, std::uint64_t otherwise) {
      // An absent option keeps the caller's fallback.
      if (!text) return otherwise;
      // The outer result is dereferenced unchecked, because count_validator() has already refused
      // text that does not parse. The inner value is empty when the number does not fit:
      // 18446744073709551616 becomes 18446744073709551615.
      return findings::parse_count(*text)->value.value_or(~std::uint64_t{0});
    };
    if (*random) options->random = count(*random, 0);
    // The defaults for seed and steps are those already in the run options, passed in as the
    // fallback.
    options->seed = count(*seed, options->seed);
    options->max_steps = count(*steps, options->max_steps);
    options->format = *format == "json" ? play::Format::Json : play::Format::Text;
    // Unlike the counts above, the parse result is stored whole, without replacing a number too
    // large for 64 bits.
    if (*max_states) options->max_states = findings::parse_count(**max_states);
    action = [options](Context& context) {
      const bool out_terminal = ::isatty(::fileno(context.out)) == 1;
      // Both ends must be terminals: with the output piped, or the input taken from a file, this
      // is false.
      options->terminal = out_terminal && ::isatty(::fileno(options->in)) == 1;
      const char* no_colour = std::getenv("NO_COLOR");
      // Colour depends on the output alone, so it stays on when only the input is redirected.
      // NO_COLOR set to an empty value counts as not set.
      options->colour = out_terminal && (no_colour == nullptr || *no_colour == '\0');
      return play::run(*options, context);
    };
  });
}

}  // namespace plotweave::cli
