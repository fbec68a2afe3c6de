// What the subcommands share: loading with goals, and the limit of states.
#include "findings/command.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "diagnostics/uri.h"
#include "findings/names.h"
#include "loader/load_error.h"
#include "loader/load_story.h"
#include "support/display_text.h"
#include "support/output_buffer.h"
#include "syntax/white_space.h"

namespace plotweave::findings {

Failure usage_failure(std::string_view command, std::string_view message) {
  return Failure{kUsageError,
                 fmt::format("plotweave: {} (see 'plotweave {} --help')", message, command)};
}

// The result of the write is dropped on purpose: the status of the failure is returned even when
// standard error cannot be written.
int report(std::FILE* err, const Failure& failure) {
  static_cast<void>(support::write_fully(err, failure.message + '\n'));
  return failure.status;
}

int report_gates(std::FILE* err, std::string_view command, const Gates& gates,
                 std::span<const Found> found) {
  const std::vector<Gate> failed = failed_gates(gates, found);
  // With no failed gate nothing is written. Otherwise one message covers all the failed gates
  // together.
  if (failed.empty()) return 0;
  return report(err, {kGateFailed, gate_message(command, failed)});
}

tl::expected<LoadedStory, Failure> load_story(const Context& context, const StoryRequest& request,
                                              std::string_view command) {
  // Only a view of the request's string, which outlives this call.
  std::optional<std::string_view> aspect_path;
  if (request.aspect_path) aspect_path = *request.aspect_path;
  tl::expected<loader::Story, loader::LoadError> story =
      loader::load_story(context.file_system, request.story_path, aspect_path);
  // Status 1 marks a story that does not load, as opposed to the usage status for a goal or ending
  // that does not resolve.
  if (!story) return tl::unexpected(Failure{1, loader::to_string(story.error())});
  LoadedStory loaded{std::move(*story), {}, {}};
  // Goals name what is in the story, so they are resolved once it has loaded.
  const auto resolve = [&](const std::vector<std::string>& texts, std::string_view what,
                           std::vector<explore::GoalTarget>& out) -> std::optional<Failure> {
    for (const std::string& text : texts) {
      auto target = resolve_goal(loaded.story, text);
      if (!target) return usage_failure(command, to_string(target.error(), what));
      out.push_back(std::move(*target));
    }
    return std::nullopt;
  };
  // Goals go before endings and each list stops at its first bad text, so a single failure is
  // reported even if several are wrong.
  if (auto failed = resolve(request.goals, "goal", loaded.goals)) return tl::unexpected(*failed);
  if (auto failed = resolve(request.endings, "ending", loaded.endings)) {
    return tl::unexpected(*failed);
  }
  return loaded;
}

std::optional<std::string> story_root_uri(const loader::FileSystem& file_system,
                                          std::string_view story_path) {
  std::error_code failed;
  std::filesystem::path root =
      std::filesystem::absolute(std::filesystem::path(story_path), failed).lexically_normal();
  if (failed) return std::nullopt;
  const auto status = file_system.status(story_path);
  // A path whose status cannot be read is treated like a file: "/tales/one" then gives "/tales".
  if (!status || status->kind != loader::EntryKind::Directory) root = root.parent_path();
  // Normalizing "/tales/" keeps its last slash, so trailing slashes are cut here; the length check
  // leaves the root "/" whole.
  std::string path = root.string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return diagnostics::directory_file_uri(path);
}

std::optional<TypedCount> parse_count(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  TypedCount count{std::string(text), std::uint64_t{0}};
  for (const char digit : text) {
    const auto d = static_cast<std::uint64_t>(digit - '0');
    // Tests before multiplying, so the sum cannot wrap. After 1844674407370955161 a 5 still fits,
    // giving the 64-bit maximum, but a 6 lowers the bound to 1844674407370955160 and is refused.
    if (*count.value > (~std::uint64_t{0} - d) / 10) {
      // The text is kept without a value, so that a later refusal can quote what was typed.
      count.value.reset();
      break;
    }
    *count.value = *count.value * 10 + d;
  }
  return count;
}

std::string to_string(const MaxStatesError& error, std::string_view option) {
  return std::visit(
      [&](const auto& reason) -> std::string {
        using Reason = std::decay_t<decltype(reason)>;
        if constexpr (std::is_same_v<Reason, MaxStatesBeyondNumbering>) {
          return fmt::format("{} {} is more than the search can number ({})", option, reason.wanted,
                             explore::kLargestMaxStates);
        } else {
          return fmt::format(
              "{} {} needs up to {} MiB for this story's states, more than this machine's "
              "memory ({} MiB)",
              option, reason.wanted, reason.needed_mib, reason.memory_mib);
        }
      },
      error.reason);
}

std::uint64_t physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 for what it cannot tell; the largest number then stands in for the memory
  // size.
  if (pages <= 0 || page <= 0) return ~std::uint64_t{0};
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
}

tl::expected<std::uint64_t, MaxStatesError> max_states_for(const explore::CompactStory& story,
                                                           bool with_goals,
                                                           const std::optional<TypedCount>& wanted,
                                                           std::uint64_t memory) {
  const explore::MemoryCost cost = explore::memory_cost(story);
  // At least 1, because the default below divides by it.
  const std::uint64_t per_state =
      std::max<std::uint64_t>(cost.per_state + (with_goals ? cost.per_goal_state : 0), 1);
  // States of up to 805 bytes keep the default of a million; at 1024 bytes 768 MiB hold only
  // 786432.
  return states_within(per_state, wanted,
                       std::min(kDefaultMaxStates, kDefaultSearchMemory / per_state), memory);
}

tl::expected<std::uint64_t, MaxStatesError> states_within(std::uint64_t per_state,
                                                          const std::optional<TypedCount>& wanted,
                                                          std::uint64_t otherwise,
                                                          std::uint64_t memory) {
  per_state = std::max<std::uint64_t>(per_state, 1);
  if (!wanted) return otherwise;
  // A count too big for 64 bits has no value and is refused like one beyond the numbering.
  if (!wanted->value || *wanted->value > explore::kLargestMaxStates) {
    return tl::unexpected(MaxStatesError{MaxStatesBeyondNumbering{wanted->text}});
  }
  const std::uint64_t states = *wanted->value;
  // Dividing the memory avoids a product that could overflow: with 1000 bytes and 100 per state,
  // 10 states pass and 11 do not.
  if (states > memory / per_state) {
    // Dividing by 1024 in two steps keeps the product small: 4000000 states of 100 bytes give
    // 3906, then 390600, then 381 MiB.
    return tl::unexpected(MaxStatesError{
        MaxStatesBeyondMemory{wanted->text, (states / 1024 * per_state) / 1024, memory >> 20U}});
  }
  return states;
}

}  // namespace plotweave::findings
