// The sparse search round: best count, periodic work (early stop, adaptation, perturbation),
// then one step, until the list is empty, the flips run out or the early stop gives up.
#include "satisfiability/vorant/sparse/search.hpp"

#include <cassert>
#include <type_traits>

#include "satisfiability/vorant/check_state.hpp"
#include "satisfiability/vorant/huge_pages.hpp"

#include "satisfiability/vorant/sparse/perturbation.hpp"
#include "satisfiability/vorant/sparse/start.hpp"

namespace zun::vorant {

bool gives_up(std::uint64_t step, std::uint64_t max_flips, std::uint64_t initial_unsat_count,
              std::uint64_t best_unsat_count) {
  const double used = static_cast<double>(step) / static_cast<double>(max_flips);
  const std::uint64_t gained =
      initial_unsat_count > best_unsat_count ? initial_unsat_count - best_unsat_count : 0;
  const double gain = static_cast<double>(gained) / static_cast<double>(initial_unsat_count);
  return (used > 0.7 && gain < 0.05) || (0.5 < used && used <= 0.7 && gain < 0.1);
}

namespace {

// The search arrays, created when the search starts: the break cache first, so the counts it
// replaces are gone before the other arrays arrive.
template <bool Cached, class Index>
void start_search(SparseState<Index>& s, const SparseParameters& parameters) {
  if constexpr (Cached)
    init_break_cache(s);
  const std::size_t n = s.num_variables;
  assign_on_huge_pages(s.age, n, 0);
  if (is_hot_stagnation(parameters.stagnation_limit)) { // only hot perturbations read these
    assign_on_huge_pages(s.flip_count, n, 0);
    assign_on_huge_pages(s.hot_score, n, 0);
    // A hot flip collects each variable of its sampled clauses at most once.
    s.hot_candidates.reserve(std::min<std::uint64_t>(n, hot_sample_cap * s.longest_clause));
  }
}

// Where the round stands between steps.
struct SparseProgress {
  NoiseControl control;                  // noise, stagnation, count at the last adaptation
  std::uint64_t initial_unsat_count = 0; // when the search started
  std::uint64_t best_unsat_count = 0;    // smallest count seen at the start of a step
  std::uint64_t step = 0;                // search steps made (perturbation flips not counted)
  std::uint64_t next_adaptation = 0;     // the next multiple of adapt_interval
};

// The work of every adapt_interval-th step: the early stop, the adaptation and, when the
// stagnation calls for it, a perturbation. False when the early stop gives up.
template <bool Cached, class Index>
bool periodic_work(SparseState<Index>& s, const SparseParameters& parameters, const NoiseRule& rule,
                   SparseProgress& progress, RunReport* report) {
  const std::uint64_t interval = parameters.adapt_interval;
  progress.next_adaptation =
      progress.next_adaptation > UINT64_MAX - interval ? 0 : progress.next_adaptation + interval;
  if (progress.step > 5 * interval &&
      gives_up(progress.step, parameters.max_flips, progress.initial_unsat_count,
               progress.best_unsat_count))
    return false;
  NoiseControl& control = progress.control;
  if (adapt_sparse_noise(control, s.unsat_clauses.size(), rule, parameters.stagnation_limit)) {
    if (report)
      ++(is_hot_stagnation(control.stagnation) ? report->hot_perturbations
                                               : report->random_perturbations);
    perturb<Cached>(s, control.stagnation, parameters.perturb_base);
    control.stagnation = 0;
  }
  control.last_unsat_count = s.unsat_clauses.size();
  return true;
}

void finish(RunReport* report, RunEnd ended, std::uint64_t step) {
  if (report) {
    report->ended = ended;
    report->steps = step;
  }
}

template <bool Cached, std::uint32_t Width, bool Mixed, bool Ahead = false,
          bool RequestLosses = false, class Index>
MaybeError search(SparseState<Index>& s, const SparseParameters& parameters,
                  const SaveSolutionFn& save_solution, RunReport* report) {
  start_search<Cached>(s, parameters);
  if constexpr (RequestLosses) // the flip's requests read into the padding
    assert(s.occ.size() >= s.occ_begin.back() + occurrence_padding);
  const NoiseRule rule = sparse_noise_rule(parameters);
  const std::uint64_t last_step = std::min(parameters.max_flips, parameters.step_limit);
  SparseProgress progress;
  progress.initial_unsat_count = s.unsat_clauses.size();
  progress.best_unsat_count = progress.initial_unsat_count;
  progress.control = {parameters.base_noise, 0, progress.initial_unsat_count};
  progress.next_adaptation = parameters.adapt_interval;

  for (;;) {
    check_state(s, progress.step);
    progress.best_unsat_count =
        std::min<std::uint64_t>(progress.best_unsat_count, s.unsat_clauses.size());
    if (progress.step == progress.next_adaptation) [[unlikely]] {
      if (!periodic_work<Cached>(s, parameters, rule, progress, report)) {
        finish(report, RunEnd::GaveUp, progress.step);
        return std::nullopt;
      }
    }
    if (s.unsat_clauses.empty() || !sparse_step<Cached, Width, Mixed, Ahead, RequestLosses>(
                                       s, parameters, progress.control.noise)) [[unlikely]] {
      finish(report, RunEnd::Solved, progress.step);
      return hand_off(s.assignment, s.fixed_true, s.fixed_false, save_solution); // passed on
    }
    if (++progress.step == last_step) [[unlikely]] {
      finish(report, RunEnd::Exhausted, progress.step);
      return std::nullopt;
    }
  }
}

// The search with its requests ahead (with Cached) as the parameters ask: off only to compare
// runs and rates. Where the clause choice draws a third candidate the flip requests no losses'
// words: the fuel per flip would pass the solver's own estimate (FuelCalibration, at 4200 per
// thousand 1.017 of it with them, 0.959 without any request).
template <bool Cached, std::uint32_t Width, bool Mixed, class Index>
MaybeError requesting_search(SparseState<Index>& s, const SparseParameters& parameters,
                             const SaveSolutionFn& save_solution, RunReport* report) {
  if (!Cached || !parameters.requests_ahead)
    return search<Cached, Width, Mixed>(s, parameters, save_solution, report);
  if (parameters.three_way_pick)
    return search<Cached, Width, Mixed, Cached>(s, parameters, save_solution, report);
  return search<Cached, Width, Mixed, Cached, Cached>(s, parameters, save_solution, report);
}

template <std::uint32_t Width, class Index>
MaybeError in_place_search(SparseState<Index>& s, const SparseParameters& parameters,
                           const SaveSolutionFn& save_solution, RunReport* report) {
  if (s.in_place.widths_differ)
    return requesting_search<true, Width, true>(s, parameters, save_solution, report);
  return requesting_search<true, Width, false>(s, parameters, save_solution, report);
}

} // namespace

template <class Index>
MaybeError run_sparse_search(SparseState<Index>& state, const SparseParameters& parameters,
                             const SaveSolutionFn& save_solution, RunReport* report) {
  // A switch of its own rather than with_in_place_width: through the lambda the metered sparse
  // search compiles to about 0.15 % more instructions at 10^5 variables.
  static_assert(in_place_width_limit == 4, "a case for every in-place width");
  if constexpr (std::is_same_v<Index, std::uint32_t>) { // the in-place form's index width
    switch (state.reads_in_place() ? state.in_place.width : 0) {
    case 2:
      return in_place_search<2>(state, parameters, save_solution, report);
    case 3:
      return in_place_search<3>(state, parameters, save_solution, report);
    case 4:
      return in_place_search<4>(state, parameters, save_solution, report);
    default:
      break;
    }
  }
  assert(!state.reads_in_place());
  if (state.cached_breaks)
    return requesting_search<true, 0, false>(state, parameters, save_solution, report);
  return search<false, 0, false>(state, parameters, save_solution, report);
}

template MaybeError run_sparse_search(SparseState<std::uint32_t>&, const SparseParameters&,
                                      const SaveSolutionFn&, RunReport*);
template MaybeError run_sparse_search(SparseState<std::uint64_t>&, const SparseParameters&,
                                      const SaveSolutionFn&, RunReport*);

} // namespace zun::vorant
