/*
 * Generates random formulas with solver settings, runs each case twice through a plug-in and
 * compares the results with answers worked out here without the solver. check_case returns an
 * empty string when every property holds, otherwise a message whose first word names the kind of
 * failure. shrink cuts a failing case down while a caller's predicate still fails, and to_dimacs
 * writes a formula as text. A case depends only on its seed, because generate_case takes all its
 * randomness from one stream; adding or reordering draws changes what existing seeds produce.
 */
#include "model.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

#include "runtime/run_challenge.hpp"

namespace zun::model_based {

namespace {

using satisfiability::Challenge;
using satisfiability::Clause;

// Uses only unsigned 64-bit arithmetic, which wraps by definition, so a seed gives the same stream
// on every platform.
struct SplitMix64 {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // m must not be 0. The modulo bias is negligible for the bounds used here, which are tiny
  // against 2^64.
  std::uint64_t below(std::uint64_t m) { return next() % m; }
  bool chance(unsigned percent) { return below(100) < percent; }
};

// text_is_valid looks texts up in this same list, so any entry added here is expected to make the
// plug-in fail with the panic message.
const char* const malformed_texts[] = {"",          "   ",    "[1]",           "{\"a\": 1} x",
                                       "{\"a\": }", "{\"a\"", "{\"\xff\": 1}", "nul"};

// Of six equal shares, one gives no text, one an empty object, one a malformed text, and three
// give a fuel value between 1000 and 20,000,000 under all three keys.
std::optional<std::string> generate_text(SplitMix64& random) {
  switch (random.below(6)) {
  case 0:
    return std::nullopt;
  case 1:
    return "{}";
  case 2:
    return malformed_texts[random.below(std::size(malformed_texts))];
  default: {
    const std::string fuel = std::to_string(1000 * (1 + random.below(20000)));
    return "{\"max_fuel\": " + fuel + ", \"max_fuel_high\": " + fuel +
           ", \"max_fuel_low\": " + fuel + "}";
  }
  }
}

std::int32_t literal(SplitMix64& random, std::uint64_t n) {
  const auto v = static_cast<std::int32_t>(1 + random.below(n));
  return random.chance(50) ? v : -v;
}

} // namespace

Case generate_case(std::uint64_t seed) {
  SplitMix64 random{seed};
  Case c;
  for (auto& byte : c.challenge.seed)
    byte = static_cast<std::uint8_t>(random.next());
  // About 70% of the cases stay small enough for satisfiable() to enumerate; the others draw from
  // 1 to 300 variables. Starting at 1 keeps literal() from dividing by 0.
  const std::uint64_t n = 1 + random.below(random.chance(70) ? max_enumerated_variables : 300);
  c.challenge.num_variables = n;
  // Densities from 0 to about 8, on both sides of the dense path's threshold.
  const std::uint64_t num_clauses = random.below(8 * n + 2);
  for (std::uint64_t i = 0; i < num_clauses; ++i) {
    Clause clause;
    // One draw picks the shape: 10% units, 5% duplicates, 5% tautologies, 5% repeated literals,
    // 60% three random literals and 15% two to seven. While there is no clause to duplicate, that
    // share falls through to tautologies.
    const unsigned shape = static_cast<unsigned>(random.below(100));
    if (shape < 10) {
      clause = {literal(random, n)}; // a unit
    } else if (shape < 15 && !c.challenge.clauses.empty()) {
      const auto copied = c.challenge.clauses[random.below(c.challenge.clauses.size())];
      clause.assign(copied.begin(), copied.end()); // a duplicate
    } else if (shape < 20) {
      const std::int32_t lit = literal(random, n); // a tautology
      clause = {lit, literal(random, n), -lit};
    } else if (shape < 25) {
      const std::int32_t lit = literal(random, n); // a repeated literal
      clause = {lit, lit, literal(random, n)};
    } else {
      const std::uint64_t length = shape < 85 ? 3 : 2 + random.below(6);
      for (std::uint64_t j = 0; j < length; ++j)
        clause.push_back(literal(random, n));
    }
    c.challenge.clauses.push_back(clause);
  }
  if (random.chance(2))
    c.challenge.clauses.push_back({}); // an empty clause
  // 0 and n + 1 are the two kinds of literal valid() rejects. Clause 0 can itself be empty when
  // the step above added the only clause, hence the last check.
  if (random.chance(3) && !c.challenge.clauses.empty() && !c.challenge.clauses[0].empty())
    c.challenge.clauses[0][0] = random.chance(50) ? 0 : static_cast<std::int32_t>(n + 1);
  c.hyperparameters = generate_text(random);
  // From a few commits to more than any of these formulas needs.
  c.fuel = static_cast<std::int64_t>(random.chance(20) ? random.below(20000)
                                                       : 100'000'000 + random.below(100'000'000));
  return c;
}

// Tries all 2^n assignments; nullopt means unknown, not unsatisfiable. Literals must be in range,
// since a 0 would shift by -1, so check_run calls valid() first.
std::optional<bool> satisfiable(const Challenge& challenge) {
  const std::uint64_t n = challenge.num_variables;
  // The masks and 1u << n are 32 bits wide, so max_enumerated_variables has to stay below 32.
  if (n == 0 || n > max_enumerated_variables)
    return std::nullopt;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> masks; // positive, negative variables
  for (const auto clause : challenge.clauses) {
    // Bit v - 1 stands for variable v: {1, -3} gives the masks 001 and 100. Assignment 100 misses
    // both and fails, while 000 satisfies the clause through -3. An empty clause leaves both masks
    // 0, so no assignment satisfies it.
    std::pair<std::uint32_t, std::uint32_t> m{0, 0};
    for (std::int32_t lit : clause)
      (lit > 0 ? m.first : m.second) |= 1u << (std::abs(lit) - 1);
    masks.push_back(m);
  }
  for (std::uint32_t a = 0; a < (1u << n); ++a)
    if (std::all_of(masks.begin(), masks.end(),
                    [a](const auto& m) { return ((a & m.first) | (~a & m.second)) != 0; }))
      return true;
  return false;
}

namespace {

// An empty clause passes: it makes the formula unsatisfiable, not invalid. Widening to 64 bits
// before abs keeps INT32_MIN from overflowing.
bool valid(const Challenge& challenge) {
  if (challenge.num_variables == 0)
    return false;
  for (const auto clause : challenge.clauses)
    for (std::int32_t lit : clause)
      if (lit == 0 || static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(lit))) >
                          challenge.num_variables)
        return false;
  return true;
}

// The size check comes first because literals index values directly; they must already have passed
// valid().
bool satisfies(const Challenge& challenge, const std::vector<std::uint8_t>& values) {
  if (values.size() != challenge.num_variables)
    return false;
  return std::all_of(challenge.clauses.begin(), challenge.clauses.end(), [&](auto clause) {
    return std::any_of(clause.begin(), clause.end(), [&](std::int32_t lit) {
      return (values[static_cast<std::size_t>(std::abs(lit)) - 1] != 0) == (lit > 0);
    });
  });
}

// One run's properties on its own.
std::string check_run(const Case& c, const host::RunResult& run, bool text_valid) {
  using host::Outcome;
  const std::string outcome(host::outcome_name(run.outcome));
  // The order of these checks sets which outcome takes precedence. An invalid challenge has to be
  // reported as such even with very little fuel, and a valid one may run out of fuel whatever its
  // text, so exhaustion is accepted before the text is considered.
  if (!valid(c.challenge))
    return run.outcome == Outcome::invalid_challenge
               ? ""
               : "classification: an invalid challenge gave " + outcome;
  if (run.outcome == Outcome::fuel_exhausted)
    return run.signature ? "" : "counters: fuel exhausted without a signature";
  if (run.outcome == Outcome::crashed || run.outcome == Outcome::timed_out ||
      run.outcome == Outcome::invalid_challenge)
    return "classification: a valid challenge gave " + outcome + " " + run.error;
  if (!text_valid)
    return run.outcome == Outcome::plugin_error && run.error == ZUN_PANIC_MESSAGE && run.saves == 0
               ? ""
               : "classification: a malformed text gave " + outcome + " " + run.error;
  if (run.outcome == Outcome::plugin_error)
    return "classification: a valid call failed: " + run.error;
  // One save means only the starting assignment arrived; a second one has to be a solution.
  if (run.saves < 1 || run.saves > 2 || run.malformed_saves != 0)
    return "saves: " + std::to_string(run.saves) + " saves, " +
           std::to_string(run.malformed_saves) + " malformed";
  if (run.saves == 2 && !satisfies(c.challenge, *run.solution))
    return "saves: the second save does not satisfy the formula";
  if (run.outcome == Outcome::solved && !satisfies(c.challenge, *run.solution))
    return "saves: solved, but the witness check disagrees";
  // Comparing with optional(false) lets nullopt pass, so formulas too large to enumerate are not
  // reported.
  if (run.outcome == Outcome::solved && satisfiable(c.challenge) == std::optional<bool>(false))
    return "saves: solved an unsatisfiable formula";
  // The counter is expected to end at minus the text's length: -2 for "{}", 0 without a text.
  const auto text_size =
      static_cast<std::int64_t>(c.hyperparameters ? c.hyperparameters->size() : 0);
  if (!run.memory || run.memory->current != -text_size)
    return "counters: __curr_memory_usage is " +
           (run.memory ? std::to_string(run.memory->current) : std::string("unknown")) +
           " after the call, expected " + std::to_string(-text_size);
  // Total can't be below the high-water mark, as every byte in the peak was also counted in the
  // total.
  if (run.memory->max < 0 || run.memory->total < run.memory->max)
    return "counters: high-water mark " + std::to_string(run.memory->max) + " against total " +
           std::to_string(run.memory->total);
  return {};
}

bool text_is_valid(const std::optional<std::string>& text) {
  if (!text)
    return true;
  return std::find(std::begin(malformed_texts), std::end(malformed_texts), *text) ==
         std::end(malformed_texts);
}

} // namespace

// outcome may be null; otherwise it receives the first run's outcome, even when a check fails
// afterwards.
std::string check_case(const host::PluginLibrary& plugin, const Case& c, std::string* outcome) {
  host::RunOptions options;
  options.fuel = c.fuel;
  options.hyperparameters = c.hyperparameters;
  options.timeout_seconds = 60;
  const host::RunResult first = host::run_challenge(plugin, c.challenge, options);
  const host::RunResult second = host::run_challenge(plugin, c.challenge, options);
  const bool text_valid = text_is_valid(c.hyperparameters);
  if (outcome != nullptr)
    *outcome = host::outcome_name(first.outcome);
  // Only the first run is checked on its own; the comparison below then holds the second to the
  // same results.
  if (std::string failure = check_run(c, first, text_valid); !failure.empty())
    return failure;
  auto observed = [](const host::RunResult& r) {
    const auto memory = r.memory.value_or(host::MemoryCounters{});
    return std::make_tuple(r.outcome, r.error, r.saves, r.solution, r.fuel_remaining, r.signature,
                           memory.current, memory.total, memory.max);
  };
  if (observed(first) != observed(second))
    return "determinism: two runs of the case differ";
  return {};
}

// c must fail on entry. A trial replaces c only after fails has confirmed it, so the returned case
// still fails; clauses is updated along with c to mirror its formula.
Case shrink(Case c, const std::function<bool(const Case&)>& fails) {
  // Shrinking edits clause by clause, so it works on one vector per clause.
  std::vector<Clause> clauses = c.challenge.clauses;
  const auto trial_of = [&c](const std::vector<Clause>& list) {
    Case trial = c;
    trial.challenge.clauses = list;
    return trial;
  };
  // Clauses: chunks of half, a quarter, ... down to single clauses.
  for (std::size_t chunk = std::max<std::size_t>(clauses.size() / 2, 1); chunk >= 1; chunk /= 2) {
    // After a successful removal start stays put, because the next clauses have moved down to it.
    // The last chunk may be short, so its end is clipped to the list.
    for (std::size_t start = 0; start < clauses.size();) {
      std::vector<Clause> list = clauses;
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(start),
                 list.begin() + static_cast<std::ptrdiff_t>(std::min(start + chunk, list.size())));
      if (Case trial = trial_of(list); fails(trial)) {
        c = std::move(trial);
        clauses = std::move(list);
      } else
        start += chunk;
    }
    if (chunk == 1)
      break;
  }
  // Literals, one at a time.
  for (std::size_t i = 0; i < clauses.size(); ++i)
    for (std::size_t j = 0; j < clauses[i].size();) {
      // A clause may lose its last literal and stay as an empty clause; fails decides whether that
      // still shows the failure.
      std::vector<Clause> list = clauses;
      list[i].erase(list[i].begin() + static_cast<std::ptrdiff_t>(j));
      if (Case trial = trial_of(list); fails(trial)) {
        c = std::move(trial);
        clauses = std::move(list);
      } else
        ++j;
    }
  // Variables: the ones still named become 1..k in order of first appearance.
  std::map<std::int32_t, std::int32_t> renamed;
  Case trial = c;
  for (auto clause : trial.challenge.clauses)
    for (auto& lit : clause) {
      if (lit == 0 || static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(lit))) >
                          trial.challenge.num_variables)
        continue; // the invalid literal of an invalid case stays as it is
      // size() + 1 is taken before the insertion, so the first new variable becomes 1, and a known
      // one keeps its number: {7, -3}, {-7} turns into {1, -2}, {-1} with two variables.
      const auto [at, fresh] =
          renamed.try_emplace(std::abs(lit), static_cast<std::int32_t>(renamed.size() + 1));
      lit = lit < 0 ? -at->second : at->second;
    }
  // Never 0, which would make the challenge invalid for a reason of its own.
  trial.challenge.num_variables = std::max<std::uint64_t>(renamed.size(), 1);
  // Renumbering can change the solver's path, so the renamed case is kept only if it fails too.
  if (fails(trial))
    c = std::move(trial);
  return c;
}

// DIMACS ends each clause with 0, so a literal 0 from an invalid case reads as an early end: {0,
// 2} prints as "0 2 0", an empty clause followed by {2}.
std::string to_dimacs(const Challenge& challenge) {
  std::ostringstream out;
  out << "p cnf " << challenge.num_variables << ' ' << challenge.clauses.size() << '\n';
  for (const auto clause : challenge.clauses) {
    for (std::int32_t lit : clause)
      out << lit << ' ';
    out << "0\n";
  }
  return out.str();
}

} // namespace zun::model_based
