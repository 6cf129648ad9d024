// The reference runs of the sparse path on generated instances.
#include "sparse_reference.hpp"

namespace zun::testing {
namespace {

using vorant::RunEnd;

// Replays stored runs of the sparse path on instances generated from a seed, a variable count and
// a clause ratio, so no instance file is needed. Each row holds those inputs and the expected
// report; the test generates the challenge and hands it to expect_reference_run. The expected
// values therefore depend on the generator as well as the solver, and a change in either can fail
// a row.
struct GeneratedRow {
  Seed (*seed)();
  std::uint64_t num_variables;
  // The clause ratio in thousandths: 4200 means 4.2 clauses per variable.
  std::uint32_t clauses_per_thousand;
  ReferenceRow row;
};

// Prints the run's name in failure messages instead of the bytes of the struct.
void PrintTo(const GeneratedRow& c, std::ostream* os) {
  *os << c.row.run;
}

class SparseReferenceGenerated : public ::testing::TestWithParam<GeneratedRow> {};

TEST_P(SparseReferenceGenerated, ReproducesTheRun) {
  const GeneratedRow& test = GetParam();
  // The seed function is called here, in the test body, not while the table is being built.
  const Challenge challenge =
      Challenge::generate_instance(test.seed(), {test.num_variables, test.clauses_per_thousand});
  expect_reference_run(challenge, test.row);
}

// Some rows are best read together. gen_sparse_200 and gen_sparse_maxfuel share an instance, 6186
// steps and a hash, though max_flips falls from 61617256 to 14594: the smaller budget leaves the
// path alone, as 6186 is still under half of it. gen_sparse_band9 and gen_sparse_budget share a
// hash because both have 1000 variables and end with only the first, all-false save.
// gen_sparse_no_budget expects max_flips of 0, which is compared, unlike nullopt. Ratio 4205 lies
// in the near-threshold band, while 4219 is past it but inside the wide band ending at 4.22. None
// of these rows expects a hot perturbation.
INSTANTIATE_TEST_SUITE_P(
    Runs, SparseReferenceGenerated,
    ::testing::Values(
        GeneratedRow{zero_seed,
                     100,
                     500,
                     {"gen_sparse_early", nullptr, RunEnd::EarlyHandOff, 0, std::nullopt, 0, 0, 2,
                      "f56fa3eba12bf7dc41289bef1f4f889f01f8c0f456e85e624757807104d310e6"}},
        GeneratedRow{zero_seed,
                     50,
                     3000,
                     {"gen_sparse_50", nullptr, RunEnd::Solved, 20, 62252408, 0, 0, 2,
                      "171877d4796789df8c8261b45982abf61a2a52b47bc7bd564563c7fe88a1c10f"}},
        GeneratedRow{zero_seed,
                     100,
                     4000,
                     {"gen_sparse_100", nullptr, RunEnd::Solved, 594, 61726527, 0, 0, 2,
                      "61f8a05094b29061ac7d46fceb1610a302a9f4bcee15a0c45d9476e4d31ffe85"}},
        GeneratedRow{zero_seed,
                     200,
                     4200,
                     {"gen_sparse_200", nullptr, RunEnd::Solved, 6186, 61617256, 11, 0, 2,
                      "701b8c276b10b05dcc9620ecf4732c4cbe156e2d03be3baeda6d0b770589e09c"}},
        GeneratedRow{zero_seed,
                     200,
                     4215,
                     {"gen_sparse_near", nullptr, RunEnd::Solved, 8641, 61613822, 12, 0, 2,
                      "8e9313a282da50fb6c51095cf1ab3eead57fd58e49c863badbba085d85547f41"}},
        GeneratedRow{counting_seed,
                     500,
                     4205,
                     {"gen_sparse_near_3way", R"({"max_fuel_low": 3e7})", RunEnd::Exhausted, 147663,
                      147663, 268, 0, 1,
                      "0841ea62d9232a98182d4125fc05cc900721f0b303549d552a96bd99a451c447"}},
        GeneratedRow{counting_seed,
                     1000,
                     4219,
                     {"gen_sparse_band9", R"({"max_fuel_low": 3e7})", RunEnd::Exhausted, 147713,
                      147713, 253, 0, 1,
                      "c31bca45696e0b4765427229a5fdae9a3f8dca1974e9b99229c70cf899a90e68"}},
        GeneratedRow{counting_seed,
                     300,
                     4100,
                     {"gen_sparse_count", nullptr, RunEnd::Solved, 3495, 61686412, 4, 0, 2,
                      "06d8428ee08f664bbaefdd3f13368c548b72baeea6744877d4166581ae4461ea"}},
        GeneratedRow{tail_ff_seed,
                     300,
                     4100,
                     {"gen_sparse_tailff", nullptr, RunEnd::Solved, 1683, 61682972, 2, 0, 2,
                      "4bb0256c601e22ac602aa6e59dab6746339d3a97088066935186481ee8950a9a"}},
        GeneratedRow{counting_seed,
                     1000,
                     4150,
                     {"gen_sparse_budget", R"({"max_fuel_low": 5e7})", RunEnd::Exhausted, 246624,
                      246624, 419, 0, 1,
                      "c31bca45696e0b4765427229a5fdae9a3f8dca1974e9b99229c70cf899a90e68"}},
        GeneratedRow{zero_seed,
                     100,
                     4000,
                     {"gen_sparse_no_budget", R"({"max_fuel_low": 0})", RunEnd::NoBudget, 0, 0, 0,
                      0, 1, "134e6543ddc35b40abb4f2f8aaaa2d0513a27e267beaf9081e29d84eba94017d"}},
        GeneratedRow{zero_seed,
                     200,
                     4200,
                     {"gen_sparse_maxfuel", R"({"max_fuel": 3e6})", RunEnd::Solved, 6186, 14594, 11,
                      0, 2, "701b8c276b10b05dcc9620ecf4732c4cbe156e2d03be3baeda6d0b770589e09c"}},
        GeneratedRow{zero_seed,
                     30000,
                     4000,
                     {"gen_sparse_30000", R"({"max_fuel_low": 2e7})", RunEnd::Exhausted, 124168,
                      124168, 211, 0, 1,
                      "cdc1988d6fd6ac97bf42b6bd11a75dc1b343042d3253aa84a88374c864a56008"}},
        GeneratedRow{zero_seed,
                     1,
                     4000,
                     {"gen_n1", nullptr, RunEnd::NoClauseLeft, 0, std::nullopt, 0, 0, 2,
                      "5feceb66ffc86f38d952786c6d696c79c2dbc239dd4e91b46729d73a27fb57e9"}}),
    [](const auto& info) { return std::string(info.param.row.run); });

} // namespace
} // namespace zun::testing
