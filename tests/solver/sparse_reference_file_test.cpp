// The reference runs of the sparse path on the instance files of tests/data/reference.
#include "sparse_reference.hpp"

namespace zun::testing {
namespace {

using vorant::RunEnd;

// Replays stored runs of the sparse path on instance files and checks that each one ends the same
// way. A row joins a file and a seed function with the expected report; the test loads the
// instance and leaves solving and comparing to expect_reference_run. The match is exact in steps,
// perturbation counts and final assignment, so a change to the order of random draws can fail
// these rows even if the solver still works.
struct FileRow {
  const char* file;
  Seed (*seed)();
  ReferenceRow row;
};

// GoogleTest calls this to describe a failing parameter; without it the struct would be printed as
// raw bytes.
void PrintTo(const FileRow& c, std::ostream* os) {
  *os << c.row.run;
}

class SparseReferenceFile : public ::testing::TestWithParam<FileRow> {};

TEST_P(SparseReferenceFile, ReproducesTheRun) {
  const FileRow& test = GetParam();
  expect_reference_run(load_reference_instance(test.file, test.seed()), test.row);
}

// The GaveUp rows stop soon after half of max_flips, where the early stop first applies: 1260 of
// 2473 is about 0.51. The Exhausted row uses its whole limit, 14888 of 14888. Rows with nullopt
// end with 0 steps.
INSTANTIATE_TEST_SUITE_P(
    Runs, SparseReferenceFile,
    ::testing::Values(
        FileRow{"core3_n200_cpt2000.cnf",
                zero_seed,
                {"hot_core3_200", R"({"max_fuel_low": 3e6})", RunEnd::Exhausted, 14888, 14888, 0,
                 27, 1, "78246f3b1d07021b73191cd78c60ce61c79fd3f6fe81ddcafefd2d58c14f6806"}},
        FileRow{"core3_pure_n40.cnf",
                zero_seed,
                {"giveup_hot", R"({"max_fuel_low": 5e5})", RunEnd::GaveUp, 1260, 2473, 0, 2, 1,
                 "9692e67b8378a6f6753f97782d458aa757e947eab2fbdf6b5c187b74561eb78f"}},
        FileRow{"core3_only_n3.cnf",
                zero_seed,
                {"giveup_random", R"({"max_fuel_low": 3e5})", RunEnd::GaveUp, 780, 1475, 2, 0, 1,
                 "2ac9a6746aca543af8dff39894cfe8173afba21eb01c6fae33d52947222855ef"}},
        FileRow{"core5_pure_n20.cnf",
                zero_seed,
                {"tournament", R"({"max_fuel_low": 3e5})", RunEnd::GaveUp, 780, 1447, 0, 1, 1,
                 "a7d351f3de399c746064a53c69959ab10312a003ec63985bcd86fb6dc1c402d5"}},
        FileRow{"xor_chain_k100_p4.cnf",
                zero_seed,
                {"hot_ties_xor", R"({"max_fuel_low": 5e6})", RunEnd::Solved, 7964, 24942, 0, 7, 2,
                 "269c79afd20c1958d35b75c7347a646c9d409a6b9a96a609c0c84cad4b172d18"}},
        FileRow{"units_conflict.cnf",
                zero_seed,
                {"units_conflict", nullptr, RunEnd::EmptyClause, 0, std::nullopt, 0, 0, 1,
                 "f1534392279bddbf9d43dde8701cb5be14b82f76ec6607bf8d6ad557f60f304e"}},
        FileRow{"units_sparse_empty.cnf",
                zero_seed,
                {"units_sparse_empty", nullptr, RunEnd::NoClauseLeft, 0, std::nullopt, 0, 0, 2,
                 "ad57366865126e55649ecb23ae1d48887544976efea46a48eb5d85a6eeb4d306"}},
        FileRow{"tautologies_only.cnf",
                zero_seed,
                {"tautologies", nullptr, RunEnd::NoClauseLeft, 0, std::nullopt, 0, 0, 2,
                 "9af15b336e6a9619928537df30b2e6a2376569fcf9d7e773eccede65606529a0"}}),
    [](const auto& info) { return std::string(info.param.row.run); });

} // namespace
} // namespace zun::testing
