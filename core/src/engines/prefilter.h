// A literal prefilter for the patterns of one rule: a cheap scan that says
// which patterns cannot match in a text, so the regex engine runs only for
// the others.
//
// required_clauses() reads a pattern of the rule-file dialect and finds what
// every match must contain: clauses of ASCII strings, compared without regard
// to ASCII case, where every match holds one string of every clause (so
// "\bdue\s+to\s+the\s+fact\b" needs "due", "the" and "fact" all present).
// It answers nothing when it cannot tell (flags such as (?x), constructs it
// does not model, or only strings shorter than three bytes); such a pattern
// always runs. The analysis only ever keeps strings a match cannot avoid, so
// a pattern the prefilter rules out really has no match: skipping it never
// changes a result.
//
// A Prefilter is immutable once built and may be used from many threads; the
// caller provides the scratch space of each scan.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevix::core::engines {

// What every match of a pattern contains: each clause is a set of lower-case
// ASCII strings one of which occurs (ignoring ASCII case) in the match, and
// every clause holds. No clause: nothing useful is known. required_clauses()
// puts the clause that rules out the most texts first (longest shortest
// string, then fewest strings) and leaves out other clauses made only of
// the commonest English words, which would cost the scan more than they
// rule out.
using Requirement = std::vector<std::vector<std::string>>;

Requirement required_clauses(std::string_view pattern);

// The first clause of required_clauses(), or nothing when there is none.
std::optional<std::vector<std::string>> required_literals(std::string_view pattern);

class Prefilter {
 public:
  Prefilter() = default;
  // One entry per pattern: its requirement, empty for a pattern that must
  // always run.
  explicit Prefilter(const std::vector<Requirement>& requirements);
  // One entry per pattern: one set of literals it needs, or nothing.
  explicit Prefilter(const std::vector<std::optional<std::vector<std::string>>>& literals);

  // True when no pattern can be ruled out; scan() would mark everything.
  bool trivial() const { return filtered_ == 0; }

  // Sets may_run[i] (resized to the number of patterns) to 1 when pattern i
  // may match somewhere in `text`, 0 when it cannot.
  void scan(std::string_view text, std::vector<std::uint8_t>& may_run) const;

 private:
  std::size_t patterns_ = 0;
  std::size_t filtered_ = 0;           // patterns that have literals
  std::size_t clauses_ = 0;                  // distinct clauses of all patterns
  std::vector<std::uint32_t> need_;          // per pattern, its number of distinct clauses
  std::vector<std::uint32_t> users_;         // the patterns of each clause, clause after clause
  std::vector<std::uint32_t> users_begin_;   // per clause, into users_; one more at the end
  std::vector<std::uint8_t> always_;   // 1 for patterns without literals
  bool folds_ks_ = false;              // some literal holds "k" or "s"
  std::uint8_t byte_class_[256] = {};  // 0 for bytes in no literal
  std::uint32_t classes_ = 1;
  std::vector<std::uint32_t> delta_;      // state * classes_ + class -> state
  std::vector<std::uint32_t> out_begin_;  // per state, into out_
  std::vector<std::uint32_t> out_;        // clause indices
};

// A Prefilter built on its first use: a rule's own filter, which a rule that
// runs in a set (sharing the set's scan) never needs, costs nothing at load.
// Copies share the one filter; safe to use from several threads.
class LazyPrefilter {
 public:
  LazyPrefilter() = default;
  explicit LazyPrefilter(std::vector<Requirement> requirements)
      : state_(std::make_shared<State>(std::move(requirements))) {}

  const Prefilter& get() const {
    static const Prefilter none;
    if (!state_) return none;
    std::call_once(state_->once, [s = state_.get()] {
      s->filter = Prefilter(s->requirements);
      s->requirements.clear();
    });
    return state_->filter;
  }

 private:
  struct State {
    explicit State(std::vector<Requirement> r) : requirements(std::move(r)) {}
    std::vector<Requirement> requirements;
    std::once_flag once;
    Prefilter filter;
  };
  std::shared_ptr<State> state_;
};

}  // namespace brevix::core::engines
