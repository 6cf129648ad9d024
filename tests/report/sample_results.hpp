// A small, fixed sweep of results as JSON lines: two sizes, four densities, eight seeds each;
// the solve rate falls with the density, and solved runs cost more on the larger size.
#pragma once

#include <string>

namespace zun::report::fixtures {

inline std::string sample_results() {
  std::string lines;
  const unsigned densities[] = {3000, 4000, 4267, 5000};
  for (unsigned n : {50u, 100u})
    for (unsigned d = 0; d < 4; ++d)
      for (unsigned seed = 0; seed < 8; ++seed) {
        const bool solved = seed < 8 - 2 * d; // 8, 6, 4, 2 of 8 solved
        const unsigned fuel = solved ? 1000 * n * (seed + 1) : 0;
        lines += "{\"outcome\": \"" + std::string(solved ? "solved" : "unsolved") +
                 "\", \"saves\": " + (solved ? "2" : "1") +
                 ", \"solution\": null, \"fuel_used\": " + std::to_string(fuel) +
                 ", \"fuel_remaining\": 1, \"signature\": 77, \"memory\": {\"current\": 0, "
                 "\"total\": " +
                 std::to_string(64 * n) + ", \"max\": " + std::to_string(32 * n + seed) +
                 "}, \"wall_seconds\": " + std::to_string(0.001 * (seed + 1) * (n / 50)) +
                 ", \"seed\": " + std::to_string(seed) +
                 ", \"num_variables\": " + std::to_string(n) +
                 ", \"clauses_per_thousand_variables\": " + std::to_string(densities[d]) + "}\n";
      }
  return lines;
}

} // namespace zun::report::fixtures
