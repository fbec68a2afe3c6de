// The command line of plotweave: CLI11 parses it; its exceptions stop here.
#include "cli/app.h"

#include <fmt/format.h>

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "support/display_text.h"
#include "support/output_buffer.h"

namespace plotweave::cli {
namespace {

// Every subcommand, in the order the help lists them.
constexpr Subcommand kSubcommands[] = {
    {add_diff_command},
    {add_explore_command},
    {add_lint_command},
    {add_lsp_command},
    {add_map_command},
    {add_play_command},
};

// Help, versions and usage errors; a slow reader of a non-blocking pipe is
// waited for. Whether it was written: a stream that cannot be written leaves
// only the status (and standard error) to tell.
bool write(std::FILE* stream, std::string_view text) {
  const bool written = support::write_fully(stream, text);
  return std::fflush(stream) == 0 && written;
}

// Help or a version on standard output: status 0, or 1 with a line on
// standard error when it could not be written (a full disk, /dev/full).
int answer(const Context& context, std::string_view text, std::string_view what) {
  if (write(context.out, text)) return 0;
  write(context.err, fmt::format("plotweave: Failed to write the {} to standard output\n", what));
  return 1;
}

// The name of the (sub)command whose help a usage error points to.
std::string command_path(const CLI::App& app) {
  std::string path = "plotweave";
  for (const CLI::App* sub : app.get_subcommands()) {
    path += ' ';
    path += sub->get_name();
  }
  return path;
}

}  // namespace

int run(std::span<const std::string_view> args, Context& context) {
  CLI::App app("plotweave: what a player of a branching story can reach, and every problem in it",
               "plotweave");
  app.set_version_flag("--version", std::string("plotweave ") + std::string(kVersion));
  app.require_subcommand(1);
  app.fallthrough(false);
  Action action;
  for (const Subcommand& subcommand : kSubcommands) {
    if (subcommand.add != nullptr) subcommand.add(app, action);
  }

  // A first word that names no subcommand, which CLI11 would report as no
  // subcommand given.
  if (args.size() > 1 && !args[1].empty() && args[1].front() != '-') {
    const std::vector<CLI::App*> subcommands = app.get_subcommands({});
    if (std::none_of(subcommands.begin(), subcommands.end(),
                     [&](const CLI::App* sub) { return sub->get_name() == args[1]; })) {
      std::string names;
      for (std::size_t i = 0; i < subcommands.size(); ++i) {
        if (i > 0) names += i + 1 == subcommands.size() ? " or " : ", ";
        names += subcommands[i]->get_name();
      }
      write(context.err,
            fmt::format("plotweave: \"{}\" is not a subcommand: {} (see 'plotweave --help')\n",
                        support::display_text(args[1]), names));
      return kUsageError;
    }
  }

  // CLI11 takes its arguments last first, without the program's name.
  std::vector<std::string> reversed;
  for (std::size_t i = args.size(); i > 1; --i) reversed.emplace_back(args[i - 1]);
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // The help of the subcommand given, if any, under its full name.
    return answer(context, app.help(), "help");
  } catch (const CLI::CallForAllHelp&) {
    return answer(context, app.help("", CLI::AppFormatMode::All), "help");
  } catch (const CLI::CallForVersion& version) {
    return answer(context, fmt::format("{}\n", version.what()), "version");
  } catch (const CLI::ParseError& error) {
    // One line: what is wrong, and where to read how it is done.
    std::string message = error.what();
    const std::vector<std::string> extras = app.remaining(true);
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !extras.empty()) {
      // CLI11 lists them last first, as it takes them: here in the order typed.
      message = extras.size() > 1 ? "The following arguments were not expected:"
                                  : "The following argument was not expected:";
      for (const std::string& extra : extras) message += " " + extra;
    }
    if (!message.empty() && message.back() == '\n') message.pop_back();
    for (char& c : message) {
      if (c == '\n') c = ' ';
    }
    // It may quote what was typed: shown as every message shows names.
    write(context.err, fmt::format("plotweave: {} (see '{} --help')\n",
                                   support::display_text(message), command_path(app)));
    return kUsageError;
  }
  if (!action) {
    write(context.err, "plotweave: no subcommand given (see 'plotweave --help')\n");
    return kUsageError;
  }
  return action(context);
}

}  // namespace plotweave::cli
