// The decision-diagram library behind one lock, its errors recorded rather
// than ending the process, and the walks over its nodes that it lacks.
#include "explore/symbolic_bdd.h"

#include <bdd.h>
// The header maps these names onto its C++ classes, which we do not use.
#undef bdd_init
#undef bdd_ithvar
#undef bdd_nithvar
#undef bdd_makeset

#include <algorithm>
#include <climits>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace plotweave::explore::symbolic {
namespace {

// The library's state is the process's: one session at a time. A plain lock,
// tried between sleeps: a timed wait on a lock goes through a call that the
// thread checker of our compilers does not see.
std::mutex library_lock;
// The first error the library reported in the open session, 0 for none.
// Written by the library's error handler, under library_lock.
int library_error = 0;
// The largest node table of the open session.
std::uint64_t peak_nodes = 0;

void record_error(int code) {
  if (library_error == 0) library_error = code;
}

void record_resize(int /*old_size*/, int new_size) {
  peak_nodes = std::max<std::uint64_t>(peak_nodes, static_cast<std::uint64_t>(new_size));
}

// How long a waiting session sleeps between looks at its interruption.
constexpr std::chrono::milliseconds kWaitStep{10};
// Operator cache entries: one per this many nodes of the table (the library
// keeps six caches of 24 bytes an entry beside 20 bytes a node).
constexpr int kCacheRatio = 4;
// The node table a session starts with, at most.
constexpr std::uint64_t kInitialNodes = std::uint64_t{1} << 16U;
// And at least: the library rounds its table and its caches up to primes,
// by a test that divides by zero below five entries, and a cache holds a
// quarter of the table. A budget within this gives up before it starts.
constexpr std::uint64_t kLeastInitialNodes = 16;

}  // namespace

bool Interruption::now() const {
  if (deadline && std::chrono::steady_clock::now() >= *deadline) return true;
  return cancelled != nullptr && *cancelled && (*cancelled)();
}

Bdd::Bdd(int root) : root_(bdd_addref(root)) {}
Bdd::Bdd(const Bdd& other) : root_(bdd_addref(other.root_)) {}
Bdd& Bdd::operator=(const Bdd& other) {
  if (this != &other) {
    bdd_addref(other.root_);
    bdd_delref(root_);
    root_ = other.root_;
  }
  return *this;
}
Bdd& Bdd::operator=(Bdd&& other) noexcept {
  if (this != &other) {
    bdd_delref(root_);
    root_ = other.root_;
    other.root_ = 0;
  }
  return *this;
}
Bdd::~Bdd() { bdd_delref(root_); }

Session::Session(int variables) : variables_(variables) {}

std::unique_ptr<Session> Session::open(int variables, std::uint64_t max_nodes,
                                       const Interruption& interruption) {
  while (!library_lock.try_lock()) {
    if (interruption.now()) return nullptr;
    std::this_thread::sleep_for(kWaitStep);
  }
  std::unique_ptr<Session> session(new Session(variables));
  library_error = 0;
  // The library's table holds at most INT_MAX nodes; it starts smaller than
  // its limit, which it must stay below at the start.
  const std::uint64_t limit = std::min<std::uint64_t>(max_nodes, INT_MAX - 1);
  const std::uint64_t initial =
      std::max<std::uint64_t>(std::min(kInitialNodes, limit / 2), kLeastInitialNodes);
  peak_nodes = 0;
  // Ours before the library starts, and again after: it installs its own,
  // which would end the process.
  bdd_error_hook(record_error);
  if (bdd_init(static_cast<int>(initial), static_cast<int>(initial / kCacheRatio) + 1) < 0) {
    return nullptr;  // the session's end lets the next one in
  }
  bdd_error_hook(record_error);
  bdd_gbc_hook(nullptr);  // the library's own prints on standard output
  bdd_resize_hook(record_resize);
  bdd_reorder_hook(nullptr);
  bdd_reorder_verbose(0);
  bdd_setcacheratio(kCacheRatio);
  // Double the table when it fills, up to the limit, rather than the
  // library's steps of 50,000 nodes.
  bdd_setmaxincrease(static_cast<int>(limit));
  // At least one variable, before any way out: the library's shutdown frees
  // its tables of levels without forgetting them, and only setting the
  // number of variables makes new ones (a story of constants leaves the one
  // unused).
  if (bdd_setvarnum(std::max(variables, 1)) < 0) return nullptr;
  peak_nodes = static_cast<std::uint64_t>(bdd_getallocnum());
  if (limit <= static_cast<std::uint64_t>(bdd_getallocnum()) ||
      bdd_setmaxnodenum(static_cast<int>(limit)) < 0) {
    return nullptr;
  }
  if (library_error != 0) return nullptr;
  return session;
}

Session::~Session() {
  if (bdd_isrunning() != 0) bdd_done();
  library_error = 0;
  library_lock.unlock();
}

bool Session::failed() const { return library_error != 0 || bdd_isrunning() == 0; }

std::uint64_t Session::nodes() const { return peak_nodes; }

Bdd Session::literal(int variable, bool value) const {
  return Bdd(value ? bdd_ithvar(variable) : bdd_nithvar(variable));
}

Bdd Session::cube(std::span<const int> variables, const std::vector<bool>& values) const {
  // Built from the last level up, so that each step adds one node.
  std::vector<std::size_t> order(variables.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return bdd_var2level(variables[a]) > bdd_var2level(variables[b]);
  });
  Bdd out = full();
  for (const std::size_t i : order) out = both(out, literal(variables[i], values[i]));
  return out;
}

Bdd Session::variable_set(std::span<const int> variables) const {
  std::vector<int> copy(variables.begin(), variables.end());
  return Bdd(bdd_makeset(copy.data(), static_cast<int>(copy.size())));
}

Bdd Session::both(const Bdd& a, const Bdd& b) const { return Bdd(bdd_and(a.root_, b.root_)); }
Bdd Session::either(const Bdd& a, const Bdd& b) const { return Bdd(bdd_or(a.root_, b.root_)); }
Bdd Session::without(const Bdd& a, const Bdd& b) const {
  return Bdd(bdd_apply(a.root_, b.root_, bddop_diff));
}
Bdd Session::complement(const Bdd& a) const { return Bdd(bdd_not(a.root_)); }
Bdd Session::exists_both(const Bdd& a, const Bdd& b, const Bdd& variables) const {
  return Bdd(bdd_appex(a.root_, b.root_, bddop_and, variables.root_));
}
Bdd Session::exists(const Bdd& a, const Bdd& variables) const {
  return Bdd(bdd_exist(a.root_, variables.root_));
}
Bdd Session::fix(const Bdd& a, const Bdd& cube) const {
  return Bdd(bdd_restrict(a.root_, cube.root_));
}

mpz_class Session::count(const Bdd& a) const {
  if (a.root_ == 0 || failed()) return 0;
  if (variables_ == 0) return 1;
  // The library's count is a double, exact while every partial sum is an
  // integer below 2^53, which holds when the whole is: then no memo of big
  // numbers is needed.
  if (const double approximate = bdd_satcount(a.root_); approximate < 0x1p53) {
    return mpz_class(static_cast<unsigned long>(approximate));
  }
  const int levels = bdd_varnum();
  const auto level = [&](int node) { return node < 2 ? levels : bdd_var2level(bdd_var(node)); };
  // Per node, the assignments of the variables from its level down, that
  // lead to true; filled bottom up with an explicit stack.
  std::unordered_map<int, mpz_class> memo;
  const auto known = [&](int node) { return node < 2 || memo.count(node) != 0; };
  const auto value = [&](int node, int from_level) {
    mpz_class out = node == 0 ? 0 : node == 1 ? 1 : memo.at(node);
    out <<= static_cast<mp_bitcnt_t>(level(node) - from_level);
    return out;
  };
  std::vector<int> stack{a.root_};
  while (!stack.empty()) {
    const int node = stack.back();
    if (known(node)) {
      stack.pop_back();
      continue;
    }
    const int low = bdd_low(node);
    const int high = bdd_high(node);
    if (!known(low) || !known(high)) {
      if (!known(low)) stack.push_back(low);
      if (!known(high)) stack.push_back(high);
      continue;
    }
    const int here = level(node) + 1;
    memo.emplace(node, value(low, here) + value(high, here));
    stack.pop_back();
  }
  return value(a.root_, 0);
}

double Session::estimate(const Bdd& a) const { return bdd_satcount(a.root_); }

std::vector<bool> Session::lowest(const Bdd& a) const {
  std::vector<bool> out(static_cast<std::size_t>(variables_), false);
  for (int node = a.root_; node > 1;) {
    const int low = bdd_low(node);
    if (low != 0) {
      node = low;
    } else {
      out[static_cast<std::size_t>(bdd_var(node))] = true;
      node = bdd_high(node);
    }
  }
  return out;
}

bool Session::contains(const Bdd& a, const std::vector<bool>& assignment) const {
  int node = a.root_;
  while (node > 1) {
    node = assignment[static_cast<std::size_t>(bdd_var(node))] ? bdd_high(node) : bdd_low(node);
  }
  return node == 1;
}

std::uint64_t Session::size(const Bdd& a) const {
  return static_cast<std::uint64_t>(std::max(bdd_nodecount(a.root_), 0));
}

void Session::reorder_automatically(std::span<const std::pair<int, int>> groups) {
  for (const auto& [first, last] : groups) bdd_intaddvarblock(first, last, BDD_REORDER_FIXED);
  bdd_autoreorder(BDD_REORDER_SIFT);
}

void Session::stop_reordering() {
  bdd_autoreorder(BDD_REORDER_NONE);
  bdd_disable_reorder();
}

}  // namespace plotweave::explore::symbolic
