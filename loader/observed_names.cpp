// The names of expression lines reported to a load's observer as they are
// read. Apart from condition_names.cpp, whose readers are the load's hot path:
// the observed readers are instantiated here, where they cost it nothing.
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "loader/condition_names.h"
#include "syntax/expression_parser.h"

namespace plotweave::loader {

namespace {

// The names resolved into the story, as the load reads them (a line that can
// be read past its end, trimmed by the parser).
struct ResolvedNames {
  StoryDraft& story;
  [[nodiscard]] tl::expected<model::AspectId, InvalidCharacter> aspect(
      std::string_view name) const {
    return resolve_aspect(name, story, Padded{});
  }
  [[nodiscard]] tl::expected<model::ValueId, InvalidCharacter> value(std::string_view name,
                                                                     model::AspectId aspect) const {
    return resolve_value(name, story, aspect, Padded{});
  }
  static void leaf(syntax::Expression<model::Entry>& out, model::AspectId aspect,
                   model::ValueId from, model::ValueId to) {
    out.push_leaf(model::Entry{.aspect = aspect, .from = from, .to = to});
  }
  [[nodiscard]] static ConditionNameError missing_colon() { return InvalidConditionFormat{}; }
  // How many aspects, and values of `aspect`, the story holds: a name
  // resolved to the id of that number was made by it.
  [[nodiscard]] std::uint64_t aspect_count() const { return story.model.aspect_count(); }
  [[nodiscard]] std::uint64_t value_count(std::uint64_t aspect) const {
    return story.names.value_count(aspect);
  }
};

// The names that obey the rule, looked up in the story and never added: the
// ids it holds for them, or kNoId.
struct LookedUpNames {
  const StoryDraft& story;
  [[nodiscard]] tl::expected<std::uint64_t, InvalidCharacter> aspect(std::string_view name) const {
    if (const auto bad = find_invalid_character(name)) {
      return tl::unexpected(InvalidCharacter{*bad});
    }
    return story.names.find_aspect(name).value_or(kNoId);
  }
  [[nodiscard]] tl::expected<std::uint64_t, InvalidCharacter> value(std::string_view name,
                                                                    std::uint64_t aspect) const {
    if (const auto bad = find_invalid_character(name)) {
      return tl::unexpected(InvalidCharacter{*bad});
    }
    if (aspect == kNoId) return kNoId;
    return story.names.find_value(aspect, name).value_or(kNoId);
  }
  static void leaf(syntax::LeafCount& out, std::uint64_t /*aspect*/, std::uint64_t /*from*/,
                   std::uint64_t /*to*/) {
    out.push_leaf();
  }
  [[nodiscard]] static ConditionNameError missing_colon() { return InvalidConditionFormat{}; }
  // Nothing is made here.
  [[nodiscard]] static std::uint64_t aspect_count() { return kNoId; }
  [[nodiscard]] static std::uint64_t value_count(std::uint64_t /*aspect*/) { return kNoId; }
};

// A reader that reports each name `inner` takes to an observer: an aspect as
// it is read, values once their leaf says what they are (two before one leaf
// are a change's from and to, one alone is a value kept); a change's from
// whose to is refused stays a from.
template <class Inner>
class ObservedNames {
 public:
  ObservedNames(Inner inner, std::string_view line, LoadObserver& observer, std::uint64_t number)
      : inner_(std::move(inner)), line_(line), observer_(observer), number_(number) {}

  auto aspect(std::string_view name) {
    const std::uint64_t before = inner_.aspect_count();
    auto aspect = inner_.aspect(name);
    if (aspect) {
      aspect_ = name;
      aspect_id_ = id(*aspect);
      report(NameRole::Aspect, name, {}, aspect_id_, kNoId, aspect_id_ == before);
    }
    pending_count_ = 0;
    return aspect;
  }
  template <class A>
  auto value(std::string_view name, const A& aspect) {
    const std::uint64_t before = aspect == kNoId ? kNoId : inner_.value_count(aspect);
    auto value = inner_.value(name, aspect);
    if (value && pending_count_ < 2) {
      pending_[pending_count_++] = Pending{name, id(*value), id(*value) == before};
    }
    return value;
  }
  template <class Out, class A, class V>
  void leaf(Out& out, const A& aspect, const V& from, const V& to) {
    if (pending_count_ == 2) {
      report_pending(0, NameRole::FromValue);
      report_pending(1, NameRole::ToValue);
    } else if (pending_count_ == 1) {
      report_pending(0, NameRole::Value);
    }
    pending_count_ = 0;
    inner_.leaf(out, aspect, from, to);
  }
  [[nodiscard]] auto missing_colon() const { return inner_.missing_colon(); }
  // After the parse: a from whose to was refused.
  void flush() {
    if (pending_count_ == 1) report_pending(0, NameRole::FromValue);
    pending_count_ = 0;
  }

 private:
  struct Pending {
    std::string_view name;
    std::uint64_t id;
    bool created;
  };
  static std::uint64_t id(std::uint64_t id) { return id; }
  void report(NameRole role, std::string_view name, std::string_view aspect,
              std::uint64_t aspect_id, std::uint64_t value_id, bool created) {
    const auto begin = static_cast<std::size_t>(name.data() - line_.data());
    observer_.name(ObservedName{.role = role,
                                .line = number_,
                                .begin = begin,
                                .end = begin + name.size(),
                                .text = name,
                                .aspect = aspect,
                                .aspect_id = aspect_id,
                                .value_id = value_id,
                                .created = created && aspect_id != kNoId});
  }
  void report_pending(std::size_t i, NameRole role) {
    const Pending& value = pending_[i];
    report(role, value.name, aspect_, value.id == kNoId ? kNoId : aspect_id_, value.id,
           value.created);
  }

  Inner inner_;
  std::string_view line_;
  LoadObserver& observer_;
  std::uint64_t number_;
  std::string_view aspect_;
  std::uint64_t aspect_id_ = kNoId;
  std::array<Pending, 2> pending_{};
  std::size_t pending_count_ = 0;
};

}  // namespace

tl::expected<void, ExpressionNameError> read_expression(std::string_view text, StoryDraft& story,
                                                        syntax::Expression<model::Entry>& out,
                                                        Padded /*padded*/, LoadObserver& observer,
                                                        std::uint64_t number) {
  ObservedNames<ResolvedNames> names(ResolvedNames{story}, text, observer, number);
  auto read = syntax::parse_expression_into(text, names, out, /*padded=*/true);
  names.flush();
  return read;
}

void observe_names(std::string_view text, const StoryDraft& story, LoadObserver& observer,
                   std::uint64_t number) {
  ObservedNames<LookedUpNames> names(LookedUpNames{story}, text, observer, number);
  syntax::LeafCount count;
  static_cast<void>(syntax::parse_expression_into(text, names, count));
  names.flush();
}

}  // namespace plotweave::loader
