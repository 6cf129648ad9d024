// The solver's named constants, in one table: the densities where its rules change, the fuel
// budgets, the noise settings and the perturbation's sizes. The tuning formulas of the two
// parameter files keep their other numbers inline, written the way they enter the formula,
// because the grouping decides the rounding.
#pragma once

#include <cstdint>

namespace zun::vorant {

// Clause densities (clauses per variable). The gate reads the challenge's density rounded down
// to hundredths; every other rule reads the working density after propagation.
inline constexpr double dense_gate_density = 4.22;  // the dense path from here on
inline constexpr double excess_density_base = 4.18; // density_excess = max(wd - 4.18, 0)
inline constexpr double near_threshold_low = 4.19;  // near_threshold: 4.19 <= wd <= 4.21
inline constexpr double near_threshold_high = 4.21;
inline constexpr double wide_band_low = 4.18;  // sparse smoothing and noise step band:
inline constexpr double wide_band_high = 4.22; //   4.18 <= wd <= 4.22
inline constexpr double hard_sparse_density =
    4.195; // perturb_base 4, break_shift 9, three_way_pick

// Fuel budgets when the hyperparameters name none.
inline constexpr double sparse_default_fuel_budget = 12500000000.0;
inline constexpr double dense_default_fuel_budget = 10000000000.0;

// Noise: both paths cap it; the dense path's rule is fixed.
inline constexpr double noise_cap = 0.9;
inline constexpr double dense_base_noise = 0.52;
inline constexpr double dense_noise_smoothing = 0.8;
inline constexpr double dense_noise_step = 0.025;

// Greedy scores and ages.
inline constexpr std::uint64_t dense_break_weight = 1000; // the dense score is linear in breaks
inline constexpr std::uint64_t age_bonus_cap = 50;        // at most 50 off a score for waiting
inline constexpr std::uint16_t age_limit = 65535;         // ages saturate here

// The sparse perturbation. Stagnation counts the adaptations in a row without a decrease; the
// limit that calls for a perturbation is one of these two levels, and the level decides its kind.
inline constexpr std::uint64_t random_stagnation = 2; // random flips
inline constexpr std::uint64_t hot_stagnation = 3;    // hot flips
inline constexpr bool is_hot_stagnation(std::uint64_t stagnation) {
  return stagnation >= hot_stagnation;
}
inline constexpr std::uint64_t random_flips_cap = 10;    // min(perturb_base + 2, 10) random flips
inline constexpr std::uint64_t hot_flips_cap = 20;       // min(3 * perturb_base, 20) hot flips
inline constexpr std::uint64_t hot_sample_floor = 45;    // clauses sampled per hot flip: at least
inline constexpr std::uint64_t hot_sample_cap = 180;     //   45 (or the list), at most 180,
inline constexpr std::uint64_t hot_sample_divisor = 12;  //   else a twelfth of the list
inline constexpr std::uint64_t hot_top_divisor = 5;      // the draw takes the top fifth
inline constexpr std::uint32_t hot_score_threshold = 29; // a candidate scores more than this
inline constexpr std::uint64_t tournament_size = 8;      // clauses drawn when no candidate

} // namespace zun::vorant
