// Grouping runs by configuration, family and instance, and their verdicts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <sstream>

#include "report/run_set.hpp"

using namespace zun::report;

namespace {

// A parse error is recorded as a failure here, but the test carries on with the runs that were
// read.
RunSet runs_of(const std::string& text) {
  std::istringstream input(text);
  zun::results::Results results = zun::results::read_results(input, "runs.jsonl");
  EXPECT_EQ(results.error, "");
  return group_runs(std::move(results.runs));
}

// A file run: {"outcome": O, "solver": S, "instance": I, ...more}
std::string line(const std::string& outcome, const std::string& more) {
  // The extra fields go in just before the closing brace, so a non-empty argument has to start
  // with a comma. Each record ends in a newline, so results can be joined into one input.
  return R"({"outcome": ")" + outcome +
         R"(", "num_variables": 5, "num_clauses": 20, "wall_seconds": 1)" + more + "}\n";
}

} // namespace

TEST(GroupRuns, ConfigurationsAreSolverHyperparametersAndFuelLabelledByWhatDiffers) {
  const RunSet set = runs_of(
      line("solved", R"(, "instance": "a.cnf", "fuel_budget": 100, "hyperparameters": null)") +
      line("solved",
           R"(, "instance": "a.cnf", "fuel_budget": 100, "hyperparameters": "{\"p\":1}")") +
      line("solved", R"(, "instance": "a.cnf", "fuel_budget": 2000000, "hyperparameters": null)") +
      line("solved", R"(, "instance": "a.cnf", "solver": "cadical")") +
      line("solved", R"(, "instance": "b.cnf", "fuel_budget": 100, "hyperparameters": null)"));
  ASSERT_EQ(set.configurations.size(), 4u);
  EXPECT_EQ(set.configurations[0].label, "vorant (defaults) fuel 100");
  EXPECT_EQ(set.configurations[1].label, "vorant p=1 fuel 100");
  EXPECT_EQ(set.configurations[2].label, "vorant (defaults) fuel 2e6");
  EXPECT_EQ(set.configurations[3].label, "cadical");
  EXPECT_EQ(set.runs[4].configuration, 0u);
}

// A label names only the settings in which configurations of one solver differ: hyperparameter
// keys by key, never the ones they share; and no setting at all where a solver has one
// configuration.
TEST(GroupRuns, LabelsNameOnlyTheSettingsThatDiffer) {
  const auto run = [](const std::string& more) {
    return line("solved", R"(, "instance": "a.cnf", "fuel_budget": 9223372036854775807)" + more);
  };
  const RunSet set = runs_of(
      run(R"(, "hyperparameters": "{\"walk\":0.3,\"restart\":100}")") +
      run(R"(, "hyperparameters": "{\"walk\":0.5,\"restart\":100}")") +
      line("solved", R"(, "instance": "a.cnf", "solver": "cadical")") +
      line("solved",
           R"(, "instance": "a.cnf", "solver": "minisat", "hyperparameters": "{\"x\":1}")") +
      line("solved",
           R"(, "instance": "a.cnf", "solver": "minisat", "hyperparameters": "plain text")"));
  ASSERT_EQ(set.configurations.size(), 5u);
  EXPECT_EQ(set.configurations[0].label, "vorant walk=0.3");
  EXPECT_EQ(set.configurations[1].label, "vorant walk=0.5");
  EXPECT_EQ(set.configurations[2].label, "cadical");
  EXPECT_EQ(set.configurations[3].label, "minisat x=1");
  EXPECT_EQ(set.configurations[4].label, "minisat plain text");
}

// A run that never started (the file could not be read) records no fuel or hyperparameters: it
// is its solver's, not a configuration of its own.
TEST(GroupRuns, AnInvalidInputRunBelongsToItsSolversConfiguration) {
  const std::string invalid =
      R"({"outcome": "invalid_input", "instance": "broken.cnf", "instance_sha256": "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee", "num_variables": 0, "num_clauses": 0, "wall_seconds": 0)";
  struct Case {
    const char* name;
    std::string runs;
    std::size_t configurations, home;
    std::string label;
  };
  const Case cases[] = {
      {"the plug-in's one configuration",
       line("solved", R"(, "instance": "a.cnf", "fuel_budget": 9223372036854775807)") + invalid +
           "}\n",
       1, 0, "vorant"},
      {"before the runs that started",
       invalid + "}\n" + line("solved", R"(, "instance": "a.cnf", "fuel_budget": 5)") +
           line("solved", R"(, "instance": "a.cnf", "solver": "cadical")"),
       2, 0, "vorant"},
      {"the configuration whose recorded settings agree",
       line("solved", R"(, "instance": "a.cnf", "fuel_budget": 5)") +
           line("solved", R"(, "instance": "a.cnf", "fuel_budget": 7)") + invalid +
           R"(, "fuel_budget": 7})"
           "\n",
       2, 1, "vorant fuel 7"},
      {"a solver with no other run",
       invalid + R"(, "solver": "cadical"})"
                 "\n",
       1, 0, "cadical"},
  };
  for (const Case& c : cases) {
    const RunSet set = runs_of(c.runs);
    EXPECT_EQ(set.configurations.size(), c.configurations) << c.name;
    const zun::report::Run* unstarted = nullptr;
    for (const zun::report::Run& run : set.runs)
      if (run.column == Column::invalid_input)
        unstarted = &run;
    ASSERT_NE(unstarted, nullptr) << c.name;
    EXPECT_EQ(unstarted->configuration, c.home) << c.name;
    EXPECT_EQ(set.configurations[c.home].label, c.label) << c.name;
  }
}

// Portfolios of another size are another configuration (zun bench --portfolio); a run without a
// portfolio is one worker's, as a portfolio of one is.
TEST(GroupRuns, PortfolioSizesAreConfigurationsOfTheirOwn) {
  const std::string seed(64, '0');
  // Builds the extra fields for a portfolio of the given size; all else stays equal, so size alone
  // can separate the runs.
  const auto portfolio = [&seed](int workers) {
    return R"(, "instance": "a.cnf", "portfolio": {"workers": )" + std::to_string(workers) +
           R"(, "worker": 0, "seed": ")" + seed + R"(", "cpu_seconds": 1})";
  };
  const RunSet set =
      runs_of(line("solved", R"(, "instance": "a.cnf")") + line("solved", portfolio(4)) +
              line("solved", portfolio(1)) + line("solved", R"(, "solver": "cadical")"));
  // Four runs but three configurations: the third run, a portfolio of one, joins the first, which
  // has no portfolio. Cadical's label carries no worker count.
  ASSERT_EQ(set.configurations.size(), 3u);
  EXPECT_EQ(set.configurations[0].label, "vorant 1 worker");
  EXPECT_EQ(set.configurations[1].label, "vorant 4 workers");
  EXPECT_EQ(set.configurations[1].workers, 4u);
  EXPECT_EQ(set.configurations[2].label, "cadical");
  EXPECT_EQ(set.runs[2].configuration, 0u);
}

// A sweep with restarts and one without are two configurations, not two runs of one case.
TEST(GroupRuns, RestartsAreAConfigurationOfTheirOwn) {
  const std::string restarts = R"(, "instance": "a.cnf", "restarts": {"runs": 3, "seed": ")" +
                               std::string(64, '0') + R"(", "cpu_seconds": 2})";
  const RunSet set = runs_of(line("solved", R"(, "instance": "a.cnf")") + line("solved", restarts) +
                             line("solved", R"(, "instance": "b.cnf")"));
  ASSERT_EQ(set.configurations.size(), 2u);
  EXPECT_EQ(set.configurations[0].label, "vorant one run");
  EXPECT_EQ(set.configurations[1].label, "vorant restarts");
  EXPECT_TRUE(set.configurations[1].restarts);
  EXPECT_EQ(set.runs[2].configuration, 0u);
}

TEST(GroupRuns, FamiliesComeFromTheRecordTheFolderOrTheSize) {
  const RunSet set = runs_of(
      line("solved", R"(, "instance": "x/uf100/a.cnf", "family": "uf100")") +
      line("solved", R"(, "instance": "x/uf50/a.cnf", "family": "uf50")") +
      line("solved", R"(, "instance": "loose/b.cnf")") +
      line("solved", R"(, "instance": "c.cnf", "family": "")") +
      R"({"outcome": "solved", "num_variables": 100, "clauses_per_thousand_variables": 4260, "wall_seconds": 1, "seed": "7"})"
      "\n");
  EXPECT_EQ(set.families,
            (std::vector<std::string>{".", "generated n = 100", "loose", "uf50", "uf100"}));
  EXPECT_EQ(set.families[set.runs[0].family], "uf100");
  EXPECT_EQ(set.families[set.runs[2].family], "loose");
  EXPECT_EQ(set.instance_of(set.runs[4]), "n = 100, clauses per variable = 4.26, seed 7");
}

// The fields of a run of a file: its path and a SHA-256 of one repeated digit.
std::string file_of(const std::string& path, char digit) {
  return R"(, "instance": ")" + path + R"(", "instance_sha256": ")" + std::string(64, digit) + "\"";
}

TEST(GroupRuns, AnUnsatisfiableClaimWhereAModelWasVerifiedIsWrong) {
  struct Case {
    std::string outcome, more;
    Column column;
  };
  const Case cases[] = {
      {"solved", file_of("sat.cnf", 'a') + R"(, "solver": "cadical")", Column::solved},
      {"unsatisfiable", file_of("sat.cnf", 'a') + R"(, "solver": "minisat")", Column::wrong},
      {"unsatisfiable", file_of("unsat.cnf", 'b') + R"(, "solver": "minisat")",
       Column::unsatisfiable},
      {"unsolved", file_of("unsat.cnf", 'b') + R"(, "unsatisfiable": true)", Column::unsatisfiable},
      {"wrong", file_of("unsat.cnf", 'b') + R"(, "solver": "cadical")", Column::wrong},
      {"timed_out", file_of("unsat.cnf", 'b'), Column::timed_out},
      {"fuel_exhausted", file_of("unsat.cnf", 'b'), Column::fuel_exhausted},
      {"crashed", file_of("unsat.cnf", 'b'), Column::crashed},
      {"out_of_memory", file_of("unsat.cnf", 'b'), Column::out_of_memory},
      {"invalid_input", file_of("broken.cnf", 'c'), Column::invalid_input},
      {"unsolved", file_of("sat.cnf", 'a'), Column::unsolved},
      {"interrupted", file_of("sat.cnf", 'a'), Column::interrupted},
      {"plugin_error", file_of("sat.cnf", 'a'), Column::solver_error},
      {"invalid_challenge", file_of("sat.cnf", 'a'), Column::invalid_input},
  };
  std::string text;
  for (const Case& c : cases)
    text += line(c.outcome, c.more);
  const RunSet set = runs_of(text);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(set.runs[i].column, cases[i].column) << i << ": " << cases[i].outcome;
}

TEST(NaturalLess, ComparesDigitRunsAsNumbers) {
  // In a1b and a01c the numbers are equal, so the letters behind them decide. 07 and 7 are equal
  // throughout, yet still need a fixed order, with the leading zero first.
  const std::vector<std::pair<std::string, std::string>> ordered = {
      {"uf50", "uf100"}, {"n = 9", "n = 10"}, {"a", "b"}, {"uf50/x", "uf50/y"},
      {"a1b", "a01c"},   {"file", "file2"},   {"07", "7"}};
  // Checks both directions, and below a string against itself, since sorting needs a strict order.
  for (const auto& [a, b] : ordered) {
    EXPECT_TRUE(natural_less(a, b)) << a << " < " << b;
    EXPECT_FALSE(natural_less(b, a)) << b << " < " << a;
  }
  EXPECT_FALSE(natural_less("same", "same"));
}

// Against an order written apart: each text as tokens (a digit run as its number, then its
// length, so "07" and "7" differ only at the end; any other character alone), compared token by
// token, then the texts as they are. Random texts of a few characters, many sharing prefixes.
TEST(NaturalLess, AgreesWithTokenByTokenOrder) {
  struct Token {
    bool number;
    std::string digits; // a digit run without its leading zeros
    char c;             // its first character
  };
  const auto tokens = [](const std::string& text) {
    std::vector<Token> out;
    for (std::size_t i = 0; i < text.size();) {
      if (std::isdigit(static_cast<unsigned char>(text[i]))) {
        std::size_t end = i;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
          ++end;
        std::string digits = text.substr(i, end - i);
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
        out.push_back({true, digits, text[i]});
        i = end;
      } else {
        out.push_back({false, "", text[i++]});
      }
    }
    return out;
  };
  // The reference order; a number token and a character token compare as their first characters.
  const auto reference = [&](const std::string& a, const std::string& b) {
    const std::vector<Token> x = tokens(a), y = tokens(b);
    for (std::size_t k = 0; k < std::min(x.size(), y.size()); ++k) {
      if (x[k].number && y[k].number) {
        if (x[k].digits.size() != y[k].digits.size())
          return x[k].digits.size() < y[k].digits.size();
        if (x[k].digits != y[k].digits)
          return x[k].digits < y[k].digits;
        continue;
      }
      if (x[k].c != y[k].c) // a digit run against a character: by its first digit
        return x[k].c < y[k].c;
    }
    if (x.size() != y.size())
      return x.size() < y.size();
    return a < b;
  };
  std::mt19937 draw(11); // fixed: a failure replays
  const std::string alphabet = "0019ab ";
  std::vector<std::string> texts;
  for (int t = 0; t < 400; ++t) {
    std::string text = t % 2 == 0 ? "n = 5" : ""; // a shared prefix for half
    for (int k = int(draw() % 7); k > 0; --k)
      text += alphabet[draw() % alphabet.size()];
    texts.push_back(text);
  }
  for (const std::string& a : texts)
    for (const std::string& b : texts)
      ASSERT_EQ(natural_less(a, b), reference(a, b)) << '"' << a << "\" < \"" << b << '"';
}

// The set's texts in blocks: each reads back as given, whether empty, longer than a block, or
// one of many that fill blocks, after more are added and after the list is moved.
TEST(TextList, EachTextReadsBackAsGiven) {
  std::vector<std::string> given{"", std::string(3u << 20, 'x'), "after the long one"};
  for (int i = 0; i < 30000; ++i)
    given.push_back("n = " + std::to_string(i) + ", clauses per variable = 4.26, seed " +
                    std::string(40, char('a' + i % 26)));
  given.push_back("");
  TextList texts;
  for (const std::string& text : given)
    texts.push_back(text);
  const TextList moved = std::move(texts);
  ASSERT_EQ(moved.size(), given.size());
  for (std::size_t i = 0; i < given.size(); ++i)
    ASSERT_EQ(moved[i], given[i]) << i;
}
