// A small, fixed sweep of results as JSON lines: two sizes, four densities, eight seeds each;
// the solve rate falls with the density, and solved runs cost more on the larger size.
#pragma once

#include <cmath>
#include <cstdint>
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

namespace zun::report::fixtures {

// A sweep of instance files in the way `zun bench PATH... --solver ...` records it: six families
// (two folders deep for the structured ones) of six files, the plug-in and two contenders, two
// seeds each, a 5 s timeout. The contenders prove the uuf instances unsatisfiable; the plug-in
// times out on them. minisat's model of uf100/inst-2 fails the check, and cadical claims
// uf50/inst-3 unsatisfiable although the plug-in solved it. Times spread from 1 ms to 5 s.
inline std::string structured_results() {
  const char* const families[] = {"flat30", "structured/bmc", "structured/logistics",
                                  "uf50",   "uf100",          "uuf50"};
  const char* const solvers[] = {"vorant", "cadical", "minisat"};
  std::string lines;
  unsigned state = 12345;
  const auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 8 & 0xffff; };
  for (unsigned f = 0; f < 6; ++f)
    for (unsigned k = 1; k <= 6; ++k) {
      const std::string family = families[f];
      const char sha[] = {"0123456789abcdef"[f], "0123456789abcdef"[k], 0};
      const std::string instance = "sets/" + family + "/inst-" + std::to_string(k) + ".cnf";
      const bool unsatisfiable = family == "uuf50";
      for (unsigned s = 0; s < 3; ++s)
        for (unsigned seed = 1; seed <= 2; ++seed) {
          const double base = 0.001 * (1 << (k + 2 * s)) * (1 + next() % 100 / 50.0);
          std::string outcome = "solved";
          double wall = base;
          if (unsatisfiable)
            outcome = s == 0 ? "timed_out" : "unsatisfiable";
          else if (wall > 5)
            outcome = "timed_out";
          if (outcome == "timed_out")
            wall = 5.02;
          if (s == 2 && family == "uf100" && k == 2)
            outcome = "wrong";
          if (s == 1 && family == "uf50" && k == 3)
            outcome = "unsatisfiable";
          lines += "{\"outcome\": \"" + outcome + "\", \"solver\": \"" + solvers[s] +
                   "\", \"instance\": \"" + instance + "\", \"instance_sha256\": \"" +
                   std::string(62, '0') + sha + "\", \"family\": \"" + family + "\", \"seed\": \"" +
                   std::to_string(seed) +
                   "\", \"num_variables\": 50, \"num_clauses\": 218, \"wall_seconds\": " +
                   std::to_string(wall) + ", \"cpu_seconds\": " + std::to_string(wall * 0.98) +
                   ", \"max_rss_bytes\": " + std::to_string(1000000 + 1000 * next()) +
                   ", \"timeout\": 5" +
                   (s == 0 ? ", \"hyperparameters\": null, \"fuel_budget\": 2000000000, "
                             "\"fuel_used\": " +
                                 std::to_string(unsigned(wall * 1e8)) + ", \"plugin_sha256\": \"" +
                                 std::string(64, 'c') + "\""
                           : "") +
                   ", \"zun_version\": \"0.4.0\", \"jobs\": 8}\n";
        }
    }
  return lines;
}

} // namespace zun::report::fixtures

namespace zun::report::fixtures {

// SATLIB-like sets as `zun bench` records them: four families of six files (uf, flat, and an
// unsatisfiable uuf), the plug-in on ten seeds with a fuel budget and two deterministic
// contenders run once per file, a 20 s timeout, and one unreadable file (an invalid_input record
// that names no fuel budget). The plug-in's times follow exponential distributions, its fuel
// near proportional to them; the contenders prove the uuf files unsatisfiable.
inline std::string satlib_like_results() {
  struct Family {
    const char* name;
    unsigned variables, clauses;
    bool satisfiable;
  };
  const Family families[] = {{"uf50-218", 50, 218, true},
                             {"uf100-430", 100, 430, true},
                             {"uuf50-218", 50, 218, false},
                             {"flat30-60", 90, 300, true}};
  std::uint64_t state = 7;
  const auto uniform = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return double((state >> 11) + 1) / double(1ull << 53);
  };
  const auto common = [](const std::string& instance, char f, unsigned k, const Family& family) {
    return "\"instance\": \"satlib/" + std::string(family.name) + "/" + instance +
           "\", \"instance_sha256\": \"" + std::string(62, 'a') + f + char('0' + k) +
           "\", \"family\": \"" + family.name +
           "\", \"num_variables\": " + std::to_string(family.variables) +
           ", \"num_clauses\": " + std::to_string(family.clauses) +
           ", \"timeout\": 20, \"zun_version\": \"0.4.0\"";
  };
  std::string lines;
  for (unsigned f = 0; f < 4; ++f) {
    const Family& family = families[f];
    for (unsigned k = 1; k <= 6; ++k) {
      const std::string instance =
          std::string(family.name).substr(0, 5) + "-0" + std::to_string(k) + ".cnf";
      const double median =
          0.002 * double(1u << (k + (family.variables == 100 ? 2 : 0))) * (1 + uniform());
      const std::string fields = common(instance, char('a' + f), k, family);
      for (unsigned seed = 1; seed <= 10; ++seed) {
        double wall = -median / std::log(2.0) * std::log(uniform());
        std::string outcome = "solved";
        if (!family.satisfiable)
          outcome = "fuel_exhausted", wall = 3 + uniform();
        else if (wall > 20)
          outcome = "timed_out", wall = 20.01;
        const double fuel =
            outcome == "fuel_exhausted" ? 4e8 : wall * 1e8 * (0.8 + 0.4 * uniform());
        lines += "{\"outcome\": \"" + outcome + "\", \"solver\": \"vorant\", " + fields +
                 ", \"seed\": \"" + std::to_string(seed) +
                 "\", \"wall_seconds\": " + std::to_string(wall) +
                 ", \"fuel_used\": " + std::to_string(std::uint64_t(fuel)) +
                 ", \"fuel_budget\": 400000000, \"hyperparameters\": null, \"plugin_sha256\": \"" +
                 std::string(64, 'c') + "\"}\n";
      }
      for (const char* contender : {"cadical", "minisat"}) {
        const bool minisat = contender[0] == 'm';
        std::string outcome = family.satisfiable ? "solved" : "unsatisfiable";
        double wall = (minisat ? 1.5 : 0.9) * median + 0.001 + (family.satisfiable ? 0 : 0.05 * k);
        if (minisat && f == 3 && k == 6)
          outcome = "timed_out", wall = 20.02;
        lines += "{\"outcome\": \"" + outcome + "\", \"solver\": \"" + contender + "\", " + fields +
                 ", \"seed\": \"1\", \"wall_seconds\": " + std::to_string(wall) + "}\n";
      }
    }
  }
  lines += "{\"outcome\": \"invalid_input\", \"solver\": \"vorant\", \"instance\": "
           "\"satlib/uf50-218/broken.cnf\", \"instance_sha256\": \"" +
           std::string(64, 'e') +
           "\", \"family\": \"uf50-218\", \"num_variables\": 0, \"num_clauses\": 0, "
           "\"timeout\": 20, \"seed\": \"1\", \"wall_seconds\": 0, \"error\": \"line 3: not a "
           "clause\"}\n";
  return lines;
}

} // namespace zun::report::fixtures
