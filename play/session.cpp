// The loop of interactive play.
#include "play/session.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "findings/command.h"
#include "play/playthrough.h"
#include "support/display_text.h"
#include "support/output_buffer.h"
#include "syntax/white_space.h"

namespace plotweave::play {
namespace {

// Printed as it stands by h, so a command added to or renamed in command() has to be changed here
// by hand. command() also takes whole words such as undo, restart and save, and ? for h, which
// this text leaves out.
constexpr std::string_view kHelp =
    "N        take event N of the list\n"
    "u        undo the last step\n"
    "r        restart from the beginning\n"
    "p        print the path so far, as --replay reads it\n"
    "s FILE   save the path to FILE\n"
    "w        where play stands: whether each goal and ending can still be reached\n"
    "l [TEXT] list every event that applies (or those whose names hold TEXT)\n"
    "h        this help\n"
    "q        quit (so does the end of input)\n";

// Holds one play as a history: states_ has the start and one state per step, so it is always one
// longer than path_ between commands. The walker, the menu, the ending and the stuck flag all
// describe states_.back(). Whatever changes the history therefore brings the walker to the new
// last state first, then calls settle(), and only then show(), which reads what settle() worked
// out.
class Session {
 public:
  // Game, names and options are kept as references, so the caller's objects must outlive the
  // session.
  Session(const Game& game, const findings::Names& names, const SessionOptions& options,
          std::FILE* out)
      : game_(game), names_(names), options_(options), out_(out) {}

  int run(LineInput& input) {
    write(fmt::format("playing {}: {} {}; h for help\n", support::display_text(options_.story_path),
                      game_.compact().event_count(),
                      game_.compact().event_count() == 1 ? "event" : "events"));
    restart();
    // A failed write does not interrupt the command under way; the loop notices it here before
    // reading another line, and run() then returns 1.
    while (!failed_) {
      const std::optional<std::string> line = input.read(options_.terminal ? "> " : "");
      if (!line) {
        if (options_.terminal) write("\n");
        break;
      }
      if (!command(syntax::trim(*line))) break;
    }
    return failed_ ? 1 : 0;
  }

 private:
  // Runs one command; false to quit.
  bool command(std::string_view line) {
    // An empty line shows the current state again and leaves the history alone.
    if (line.empty()) {
      show();
      return true;
    }
    // A line of digits alone is a menu number; "3 x" is not, and falls through to the command
    // words.
    if (line.find_first_not_of("0123456789") == std::string_view::npos) {
      const auto number = findings::parse_count(line);
      // A number that cannot be parsed, or comes back without a value, becomes 0. take() refuses
      // 0, as the menu counts from 1.
      take(number && number->value ? *number->value : 0);
      return true;
    }
    const std::string_view word = line.substr(0, line.find_first_of(" \t"));
    // For "s my file" the word is "s" and the rest "my file", so a file name may hold blanks. With
    // no blank in the line the word is all of it and the rest is empty.
    const std::string_view rest = syntax::trim(line.substr(std::min(line.size(), word.size())));
    if (word == "q" || word == "quit") return false;
    if (word == "u" || word == "undo") {
      undo();
    } else if (word == "r" || word == "restart") {
      write("restarted\n");
      restart();
    } else if (word == "p" || word == "path") {
      print_path();
    } else if (word == "s" || word == "save") {
      save(rest);
    } else if (word == "w" || word == "where") {
      where();
    } else if (word == "l" || word == "list") {
      // The menu's own size as the limit means that nothing is cut off.
      list(rest, menu_.size());
    } else if (word == "h" || word == "help" || word == "?") {
      write(std::string(kHelp));
    } else {
      write(paint(kRed, fmt::format("unknown command \"{}\": h lists the commands",
                                    support::display_text(line))) +
            "\n");
    }
    return true;
  }

  void restart() {
    // Drops every state but a fresh start, matching the path emptied next.
    states_.assign(1, game_.start());
    path_.clear();
    game_.sampler().start(walker_);
    settle();
    show();
  }

  void undo() {
    if (path_.empty()) {
      write("nothing to undo: play is at the start\n");
      return;
    }
    states_.pop_back();
    path_.pop_back();
    // The walker is set up anew from the earlier state, which must already be the last one, since
    // there is no alternative to move it along on the way back.
    game_.sampler().place(walker_, states_.back().data());
    settle();
    write("undone\n");
    show();
  }

  void take(std::uint64_t number) {
    // Has to come before the range check: the menu is empty once play has ended, and the message
    // there would offer "1 to 0".
    if (ended()) {
      write("play has ended here: u undoes the last step, r restarts\n");
      return;
    }
    if (number == 0 || number > menu_.size()) {
      write(paint(kRed, menu_.size() == 1 ? std::string("there is one event here: 1")
                                          : fmt::format("there is no event {} here: 1 to {}",
                                                        number, menu_.size())) +
            "\n");
      return;
    }
    const std::uint32_t alt = menu_[number - 1];
    // Works on a copy, because the state before the step stays in states_ for undo() and for
    // marking changed values.
    State next = states_.back();
    game_.take(alt, next);
    states_.push_back(std::move(next));
    path_.push_back(game_.step(alt));
    // Moves the walker by the same alternative as the state, so that settle() lists what applies
    // after the step. The callback does nothing, as its numbers are not needed here.
    game_.sampler().take(walker_, alt, [](std::uint32_t, std::uint64_t, std::uint64_t) {});
    settle();
    show();
  }

  // The menu of the current state, and whether play has ended there.
  void settle() {
    menu_.clear();
    // An ending is looked for first and wins: the menu then stays empty and stuck_ false, even if
    // events would still apply.
    ending_ = game_.ending(options_.endings, states_.back().data());
    stuck_ = false;
    if (ending_) return;
    game_.applicable(walker_, menu_);
    // True for an empty menu too, so play also ends where no event applies. If some event does
    // change something, those that change nothing stay in the menu and list() marks them.
    stuck_ = std::none_of(menu_.begin(), menu_.end(),
                          [&](std::uint32_t alt) { return game_.changes(alt); });
    if (stuck_) menu_.clear();
  }

  [[nodiscard]] bool ended() const { return ending_.has_value() || stuck_; }

  void show() {
    std::string text = "\n";
    if (path_.empty()) {
      text += paint(kBold, "at the start");
    } else {
      text +=
          paint(kBold, fmt::format("step {}: {}", path_.size(), names_.decided_step(path_.back())));
    }
    text += '\n';
    append_state_values(text);
    if (ending_) {
      text += paint(kYellow, fmt::format("play has ended: ending \"{}\" holds",
                                         support::display_text(options_.endings[*ending_].text)));
      text += "\n";
    } else if (stuck_) {
      text += paint(kYellow, "play has ended: no event changes anything");
      text += "\n";
    }
    write(text);
    if (!ended()) list({}, kMenuShown);
  }

  void append_state_values(std::string& text) const {
    const std::uint64_t* now = states_.back().data();
    // At the start there is no earlier state, so the state is compared with itself and no value is
    // coloured as changed.
    const std::uint64_t* before = states_.size() > 1 ? states_[states_.size() - 2].data() : now;
    const std::vector<explore::Condition> values = game_.values(now);
    text += "values:";
    if (values.empty()) text += " every aspect at its default";
    for (std::size_t i = 0; i < values.size(); ++i) {
      text += i == 0 ? " " : ", ";
      const bool changed = game_.value(before, values[i].aspect) != values[i].value;
      const std::string condition = names_.condition(values[i]);
      text += changed ? paint(kGreen, condition) : condition;
    }
    text += '\n';
  }

  // The events that apply, numbered; those whose names hold `filter` when
  // it is given, at most `most`.
  void list(std::string_view filter, std::size_t most) {
    if (ended()) {
      write("play has ended here: nothing applies\n");
      return;
    }
    std::string text;
    std::size_t shown = 0;
    std::size_t matching = 0;
    // Digits of the largest number, for right alignment: with 12 events the width is 2, and 3 is
    // printed as " 3.".
    const std::size_t width = fmt::format("{}", menu_.size()).size();
    std::string name;
    for (std::size_t i = 0; i < menu_.size(); ++i) {
      const explore::Step step = game_.step(menu_[i]);
      name.clear();
      names_.append_decided_step(name, step);
      // Skipped events still use up their number, so what a filtered list shows can be typed as it
      // is. The match is exact, upper and lower case included.
      if (!filter.empty() && name.find(filter) == std::string::npos) continue;
      ++matching;
      // Goes on counting after the limit for the closing line: 45 matches with a limit of 40 give
      // "and 5 more".
      if (shown == most) continue;
      ++shown;
      text += paint(kCyan, fmt::format("{:>{}}.", i + 1, width));
      text += ' ';
      text += name;
      if (!game_.changes(menu_[i])) text += paint(kDim, " \xE2\x80\x94 changes nothing");
      text += '\n';
    }
    if (matching > shown) {
      text += fmt::format(
          "\xE2\x80\xA6 and {} more: l lists them all, l TEXT those whose names "
          "hold TEXT\n",
          matching - shown);
    } else if (!filter.empty() && matching == 0) {
      text += fmt::format("no event that applies here has \"{}\" in its name\n",
                          support::display_text(filter));
    }
    write(text);
  }

  // Built at the first p or s and kept from then on, through restarts as well, since it is made
  // from the names alone and not from the path.
  const NameIndex& index() {
    if (!index_) index_ = std::make_unique<NameIndex>(names_);
    return *index_;
  }

  void print_path() {
    if (path_.empty()) {
      write("no steps yet\n");
      return;
    }
    write(write_playthrough(path_, names_, index()));
  }

  void save(std::string_view file) {
    if (file.empty()) {
      write(paint(kRed, "s needs a file to save the path to: s FILE") + "\n");
      return;
    }
    const std::string text = write_playthrough(path_, names_, index());
    const std::string path(file);
    // Mode "w" empties a file that already exists. An empty path is not refused here, unlike in
    // print_path(), and is reported as 0 steps.
    std::FILE* f = std::fopen(path.c_str(), "w");
    bool written = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Closing flushes what is still buffered, so a full disk may show up only now. The file is
    // closed even when the write fell short.
    if (f != nullptr && std::fclose(f) != 0) written = false;
    if (!written) {
      write(paint(kRed, fmt::format("could not write {}", support::display_text(file))) + "\n");
      return;
    }
    write(fmt::format("saved {} {} to {}\n", path_.size(), path_.size() == 1 ? "step" : "steps",
                      support::display_text(file)));
  }

  void where() {
    if (options_.goals.empty() && options_.endings.empty()) {
      write(
          "no goal or ending was given (--goal, --ending): w says whether each can still be "
          "reached\n");
      return;
    }
    // Searches anew from the current state at each w, within the budget given in the options.
    const Prospects found =
        prospects(game_, states_.back().data(), options_.goals, options_.endings, options_.budget);
    std::string text;
    const auto line = [&](std::string_view kind, const Target& target, const Prospect& p) {
      text += fmt::format("{} \"{}\": ", kind, support::display_text(target.text));
      switch (p.outlook) {
        case Outlook::Reachable:
          text += p.steps == 0 ? paint(kGreen, "holds here")
                               : paint(kGreen, fmt::format("reachable from here in {} {}", p.steps,
                                                           p.steps == 1 ? "step" : "steps"));
          break;
        case Outlook::NeverFromHere:
          text += paint(kYellow, "lost: nothing taken from here can bring it about");
          break;
        // Where an ending holds, the message gives that as the reason instead of a count of states
        // searched.
        case Outlook::Lost:
          text += paint(kYellow, ending_ ? std::string("lost: play has ended here")
                                         : fmt::format("lost: no state reachable from here has "
                                                       "it ({} searched)",
                                                       found.states));
          break;
        case Outlook::Unknown:
          text += fmt::format("unknown: the search from here stopped at {} states", found.states);
          break;
      }
      text += '\n';
    };
    // Results are matched to targets by position: found.goals[i] answers for options_.goals[i],
    // and likewise for the endings below.
    for (std::size_t i = 0; i < options_.goals.size(); ++i) {
      line("goal", options_.goals[i], found.goals[i]);
    }
    for (std::size_t i = 0; i < options_.endings.size(); ++i) {
      line("ending", options_.endings[i], found.endings[i]);
    }
    write(text);
  }

  static constexpr std::string_view kBold = "\x1b[1m";
  static constexpr std::string_view kDim = "\x1b[2m";
  static constexpr std::string_view kRed = "\x1b[31m";
  static constexpr std::string_view kGreen = "\x1b[32m";
  static constexpr std::string_view kYellow = "\x1b[33m";
  static constexpr std::string_view kCyan = "\x1b[36m";

  // The closing sequence resets every attribute, so painted text put inside other painted text
  // would end the outer colour early.
  [[nodiscard]] std::string paint(std::string_view colour, std::string_view text) const {
    if (!options_.colour) return std::string(text);
    std::string out(colour);
    out += text;
    out += "\x1b[0m";
    return out;
  }

  void write(const std::string& text) {
    // The first failure is final: later calls write nothing, and failed_ is never cleared.
    if (!failed_ && !support::write_fully(out_, text)) failed_ = true;
  }

  const Game& game_;
  const findings::Names& names_;
  const SessionOptions& options_;
  std::FILE* out_;
  bool failed_ = false;
  std::vector<State> states_;  // the start, then after each step
  std::vector<explore::Step> path_;
  Sampler::Walker walker_;
  // Alternatives in the order shown; number n stands for menu_[n - 1]. Empty once play has ended.
  std::vector<std::uint32_t> menu_;
  // Position in options_.endings of the ending that holds, if one does.
  std::optional<std::size_t> ending_;
  bool stuck_ = false;
  std::unique_ptr<NameIndex> index_;
};

}  // namespace

// The session lives only for this call, and neither the input nor `out` is closed here.
int run_session(const Game& game, const findings::Names& names, const SessionOptions& options,
                LineInput& input, std::FILE* out) {
  Session session(game, names, options, out);
  return session.run(input);
}

}  // namespace plotweave::play
