// The symbolic engine's one boundary with its decision-diagram library
// (BuDDy): a session that owns the library for as long as it lives, handles
// that keep diagrams alive, the few operations the engine needs, and the
// walks over a diagram's nodes that the library does not offer: exact counts
// in big integers (its own counts are doubles), the lowest member of a set,
// whether a set holds an assignment.
//
// The library keeps its node table, caches and error state in globals, one
// set per process. A session therefore holds a process-wide lock from its
// start to its end: the library is started when a session opens and shut
// down, every node freed, when it closes, so that calls from any thread (the
// command's, the language server's worker, the map's) take turns and each
// begins from a clean library, whatever the one before it left. Errors the
// library reports (its node limit reached, memory refused) are caught by a
// handler of ours that only records them, never letting the library end the
// process; every operation after one returns the empty set, and the engine
// asks `failed()` before it trusts a result.
#pragma once

#include <gmpxx.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace plotweave::explore::symbolic {

// A diagram, kept alive while a handle names it. Handles must not outlive
// their session.
class Bdd {
 public:
  Bdd() = default;  // the empty set
  Bdd(const Bdd& other);
  Bdd(Bdd&& other) noexcept : root_(other.root_) { other.root_ = 0; }
  Bdd& operator=(const Bdd& other);
  Bdd& operator=(Bdd&& other) noexcept;
  ~Bdd();

  [[nodiscard]] bool is_false() const { return root_ == 0; }
  [[nodiscard]] bool is_true() const { return root_ == 1; }
  [[nodiscard]] int root() const { return root_; }
  friend bool operator==(const Bdd& a, const Bdd& b) { return a.root_ == b.root_; }

 private:
  friend class Session;
  explicit Bdd(int root);  // takes a reference to `root`
  int root_ = 0;
};

// When a session's work should stop: a deadline and a question to ask.
struct Interruption {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  const std::function<bool()>* cancelled = nullptr;
  [[nodiscard]] bool now() const;
};

class Session {
 public:
  // Waits for the library (giving up at the interruption), then starts it
  // with `variables` variables (variable i first in the order) and a node
  // table that may grow to `max_nodes` nodes. Nothing when the wait was
  // given up or the library could not start within the limit.
  [[nodiscard]] static std::unique_ptr<Session> open(int variables, std::uint64_t max_nodes,
                                                     const Interruption& interruption);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // Shuts the library down, freeing every node, and lets the next session in.
  ~Session();

  // Whether the library reported an error since the session opened; from
  // then on every result is meaningless.
  [[nodiscard]] bool failed() const;
  // The size of the node table now, and the most nodes it held at once.
  [[nodiscard]] std::uint64_t nodes() const;
  [[nodiscard]] int variables() const { return variables_; }

  [[nodiscard]] Bdd full() const { return Bdd(1); }
  [[nodiscard]] Bdd literal(int variable, bool value) const;
  // The conjunction of the literals variables[i] = values[i].
  [[nodiscard]] Bdd cube(std::span<const int> variables, const std::vector<bool>& values) const;
  // A set of variables, for quantifying.
  [[nodiscard]] Bdd variable_set(std::span<const int> variables) const;

  [[nodiscard]] Bdd both(const Bdd& a, const Bdd& b) const;     // a and b
  [[nodiscard]] Bdd either(const Bdd& a, const Bdd& b) const;   // a or b
  [[nodiscard]] Bdd without(const Bdd& a, const Bdd& b) const;  // a and not b
  [[nodiscard]] Bdd complement(const Bdd& a) const;
  // Exists `variables`: (a and b).
  [[nodiscard]] Bdd exists_both(const Bdd& a, const Bdd& b, const Bdd& variables) const;
  [[nodiscard]] Bdd exists(const Bdd& a, const Bdd& variables) const;
  // `a` with the variables of the cube fixed to the cube's values (and no
  // longer depending on them).
  [[nodiscard]] Bdd fix(const Bdd& a, const Bdd& cube) const;

  // The number of assignments of every variable in `a`, exactly.
  [[nodiscard]] mpz_class count(const Bdd& a) const;
  // Roughly that number, for progress lines.
  [[nodiscard]] double estimate(const Bdd& a) const;
  // The member of a non-empty `a` that is least when its variables are read
  // in the order of the diagram's levels, 0 before 1: the value of each
  // variable, by variable.
  [[nodiscard]] std::vector<bool> lowest(const Bdd& a) const;
  // Whether `a` holds the assignment (the value of each variable, by variable).
  [[nodiscard]] bool contains(const Bdd& a, const std::vector<bool>& assignment) const;
  // The nodes of `a`.
  [[nodiscard]] std::uint64_t size(const Bdd& a) const;

  // Dynamic reordering by sifting, with each group of variables [first,
  // last] kept together in its order.
  void reorder_automatically(std::span<const std::pair<int, int>> groups);
  void stop_reordering();

 private:
  explicit Session(int variables);
  int variables_;
};

}  // namespace plotweave::explore::symbolic
