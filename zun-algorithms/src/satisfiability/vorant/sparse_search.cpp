// The sparse search loop: best count, periodic adaptation, clause and variable choice, flip.
#include "satisfiability/vorant/sparse_search.hpp"

#include "satisfiability/vorant/sparse_perturbation.hpp"
#include "satisfiability/vorant/sparse_start.hpp"

namespace zun::vorant {

// Runs the local search that flips one variable per step until the formula is solved, the flip
// limit is reached or progress is too poor. run_sparse_search picks the cached or uncached form of
// the loop, and both work in place on the caller's SparseState. Once per adaptation period the
// loop may give up, then lets adapt_noise adjust the noise and say whether to perturb. A solved
// state leaves through hand_off, which passes the assignment to the save callback; the other
// endings return no error and save nothing.
bool adapt_noise(NoiseControl& control, std::uint64_t u, const SparseParameters& parameters,
                 const SearchSettings& settings, double base_share) {
  const std::uint64_t prev = control.last_unsat_count;
  const double d = static_cast<double>(std::max<std::uint64_t>(prev, 1));
  if (prev > u) {
    const double r = static_cast<double>(prev - u) / d;
    // With a threshold of 0.2, going from 100 to 75 resets the noise, while 100 to 90 only smooths
    // it: base 0.5, smoothing 0.8 and noise 0.7 give 0.1 + 0.56 = 0.66.
    control.noise = r > settings.improve_threshold
                        ? parameters.base_noise
                        : base_share + parameters.noise_smoothing * control.noise;
    control.stagnation = 0;
    return false;
  }
  ++control.stagnation;
  // u is at least prev here, so the subtraction cannot wrap. An equal count leaves the noise as it
  // is but still counts as stagnation.
  const double w = static_cast<double>(u - prev) / d;
  control.noise = std::min(control.noise + settings.noise_step * std::min(w, 1.0), noise_cap);
  return control.stagnation >= parameters.stagnation_limit;
}

bool gives_up(std::uint64_t step, std::uint64_t max_flips, std::uint64_t initial_unsat_count,
              std::uint64_t best_unsat_count) {
  const double used = static_cast<double>(step) / static_cast<double>(max_flips);
  const std::uint64_t gained =
      initial_unsat_count > best_unsat_count ? initial_unsat_count - best_unsat_count : 0;
  const double gain = static_cast<double>(gained) / static_cast<double>(initial_unsat_count);
  // The demand is stricter in the middle of the run: a gain of 0.075 stops the search at 60% of
  // the flips but not at 80%.
  return (used > 0.7 && gain < 0.05) || (0.5 < used && used <= 0.7 && gain < 0.1);
}

namespace {

template <class Index>
MaybeError hand_off(SparseState<Index>& s, const SaveSolutionFn& save_solution, RunReport* report,
                    std::uint64_t step) {
  // Filled in before the callback runs, so the report says Solved even if saving returns an error.
  if (report) {
    report->ended = RunEnd::Solved;
    report->steps = step;
  }
  apply_forced_values(s.assignment, s.fixed_true, s.fixed_false);
  return save_solution(Solution{s.assignment}); // the callback's error, passed on unchanged
}

void finish(RunReport* report, RunEnd ended, std::uint64_t step) {
  if (report) {
    report->ended = ended;
    report->steps = step;
  }
}

template <bool Cached, class Index>
MaybeError search(SparseState<Index>& s, const SparseStatistics& statistics,
                  const SparseParameters& parameters, const SaveSolutionFn& save_solution,
                  RunReport* report) {
  const std::size_t n = s.num_variables;
  s.flip_count.assign(n, 0);
  s.age.assign(n, 0);
  // Stagnation goes back to 0 when it reaches the limit, so the hot case, 3 or more, needs a limit
  // of at least 3.
  if (parameters.stagnation_limit >= 3) { // only hot perturbations read these
    s.hot_score.assign(n, 0);
    s.hot_candidates.reserve(n);
  }
  if constexpr (Cached)
    init_break_cache(s);

  const SearchSettings settings = sparse_search_settings(statistics, parameters.noise_step_base);
  const double base_share = parameters.base_noise * (1.0 - parameters.noise_smoothing);
  const std::uint64_t adapt_interval = parameters.adapt_interval;
  const std::uint64_t max_flips = parameters.max_flips;
  const std::uint64_t initial_unsat_count = s.unsat_clauses.size();
  std::uint64_t best_unsat_count = initial_unsat_count;
  NoiseControl control{parameters.base_noise, 0, initial_unsat_count};
  std::uint64_t next_adaptation = adapt_interval; // the next multiple of adapt_interval
  std::uint64_t step = 0;

  for (;;) {
    best_unsat_count = std::min<std::uint64_t>(best_unsat_count, s.unsat_clauses.size());
    if (step == next_adaptation) [[unlikely]] {
      // On overflow the target becomes 0, which the rising step never meets again, so adaptation
      // ends instead of firing at a wrapped value.
      next_adaptation =
          next_adaptation > UINT64_MAX - adapt_interval ? 0 : next_adaptation + adapt_interval;
      if (step > 5 * adapt_interval &&
          gives_up(step, max_flips, initial_unsat_count, best_unsat_count)) {
        finish(report, RunEnd::GaveUp, step);
        return std::nullopt;
      }
      if (adapt_noise(control, s.unsat_clauses.size(), parameters, settings, base_share)) {
        if (report)
          ++(control.stagnation >= 3 ? report->hot_perturbations : report->random_perturbations);
        perturb<Cached>(s, control.stagnation, parameters.perturb_base);
        control.stagnation = 0;
      }
      // Taken after any perturbation, so the next adaptation measures progress from the perturbed
      // state and not from the count before it.
      control.last_unsat_count = s.unsat_clauses.size();
    }
    // Must come before choose_clause, which draws indices below the list's count; a perturbation
    // may also have changed the list.
    if (s.unsat_clauses.empty()) [[unlikely]]
      return hand_off(s, save_solution, report, step);

    const std::uint64_t r = s.random.next_word();
    const std::optional<std::size_t> c = choose_clause<Cached>(s, settings.three_way_pick);
    // No clause means every entry left in the list was stale, so the formula is satisfied just as
    // with an empty list.
    if (!c) [[unlikely]]
      return hand_off(s, save_solution, report, step);
    const std::span<LiteralCode> clause = s.clause(*c);
    // Position 0 is what choose_variable returns for a noisy choice, so this swap is what makes
    // that choice random. The order also settles ties between greedy scores.
    std::swap(clause[0], clause[r % clause.size()]); // persists in the stored clause
    const std::size_t v = choose_variable<Cached>(s, clause, control.noise, settings.break_shift);
    sparse_flip<Cached>(s, v);
    for (const LiteralCode code : clause) {
      std::uint16_t& a = s.age[code_variable(code)];
      // Stops at the maximum, since wrapping to 0 would take away the waiting bonus, which is full
      // from age 100 on.
      a = static_cast<std::uint16_t>(a == UINT16_MAX ? a : a + 1);
    }
    if (++step == max_flips) [[unlikely]] {
      finish(report, RunEnd::Exhausted, step);
      return std::nullopt;
    }
  }
}

} // namespace

template <class Index>
MaybeError run_sparse_search(SparseState<Index>& state, const SparseStatistics& statistics,
                             const SparseParameters& parameters,
                             const SaveSolutionFn& save_solution, RunReport* report) {
  // Decides once, outside the loop, so that no step has to test the flag.
  if (state.cached_breaks)
    return search<true>(state, statistics, parameters, save_solution, report);
  return search<false>(state, statistics, parameters, save_solution, report);
}

// The template's body is visible only here, so each index type that callers use needs its own
// instantiation to link.
template MaybeError run_sparse_search(SparseState<std::uint32_t>&, const SparseStatistics&,
                                      const SparseParameters&, const SaveSolutionFn&, RunReport*);
template MaybeError run_sparse_search(SparseState<std::uint64_t>&, const SparseStatistics&,
                                      const SparseParameters&, const SaveSolutionFn&, RunReport*);

} // namespace zun::vorant
