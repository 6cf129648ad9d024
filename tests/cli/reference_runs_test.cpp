// The reference runs of an independent model of the solver, end to end: zun generates or reads
// the instance, runs the metered plug-in in a worker, verifies the saves, and reports; the last
// saved assignment must be the reference's, save count included.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "io/sha256.hpp"
#include "run_zun.hpp"

namespace {

using zun::testing::run_zun;

// Holds either two generator options with their values or a single file path, so the test body can
// append it to the command without knowing which kind it has.
struct Instance {
  std::vector<std::string> args; // what follows "zun solve --json --seed S"
};

// per_thousand is a density and not a clause count: generated(200, 4200) passes --variables 200
// --clauses-per-thousand 4200, which asks for 4.2 clauses per variable.
Instance generated(int variables, int per_thousand) {
  return {{"--variables", std::to_string(variables), "--clauses-per-thousand",
           std::to_string(per_thousand)}};
}

// REFERENCE_FILES has to be defined by the build as the folder's path. It is turned into a
// std::string first because + does not join two plain character arrays.
Instance file(const char* name) {
  return {{std::string(REFERENCE_FILES) + "/" + name}};
}

// The text fields point at string literals, which live as long as the program, so gtest may copy
// rows freely. A row built from a temporary string's c_str() would dangle by the time its test
// runs.
struct ReferenceRow {
  // Also becomes the suffix of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores. The value "units_conflict" is matched by the test body too.
  const char* run;
  const char* seed; // zero, counting or tail-ff
  Instance instance;
  // Must not be null, since the test reads its first character to tell whether there is anything
  // to pass.
  const char* hyperparameters; // "" : none
  // Also selects the expected exit code and outcome: 2 stands for a solved run, and the rows that
  // end without a result have 1.
  std::uint64_t saves;
  const char* sha256; // of the last save as a string of '0'/'1', variable 1 first
};

// Gives the 64 hexadecimal digits that --seed is passed. A name that matches neither branch gets
// the counting seed, so a new kind of seed needs a branch of its own here.
std::string seed_hex(const std::string& name) {
  if (name == "zero")
    return std::string(64, '0');
  // 16 + 48 = 64 digits: the first 8 bytes of the seed are zero and the other 24 are 0xff.
  if (name == "tail-ff")
    return std::string(16, '0') + std::string(48, 'f');
  return "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"; // counting
}

// Needs no state of its own: each row starts a fresh child process, and the fixture only hands
// over the row.
class ReferenceRunTest : public ::testing::TestWithParam<ReferenceRow> {};

TEST_P(ReferenceRunTest, SameLastSave) {
  // The reference lives in a parameter object that outlasts the test body, so holding it by
  // reference is enough.
  const ReferenceRow& row = GetParam();
  std::vector<std::string> args{"solve", "--json", "--seed", seed_hex(row.seed)};
  args.insert(args.end(), row.instance.args.begin(), row.instance.args.end());
  // With an empty string the option is left out altogether, so the run uses the solver's own
  // defaults instead of receiving an empty argument.
  if (*row.hyperparameters != '\0') {
    args.push_back("--hyperparameters");
    args.push_back(row.hyperparameters);
  }
  // Returns once the child has ended, so result.out is the whole output. The parse below throws if
  // that is not exactly one JSON value, which fails the test.
  const auto result = run_zun(args);
  // Two saves: the all-false one and a satisfying one; one: the search ended without a result,
  // and the host's own cleaning and propagation may prove the formula unsatisfiable (exit 20).
  const auto json = nlohmann::json::parse(result.out);
  // Stops here with the output shown if the field is null or missing from the record; get<bool>()
  // on the next line would throw on such a value without showing it.
  ASSERT_TRUE(json["unsatisfiable"].is_boolean()) << result.out;
  const bool refuted = json["unsatisfiable"].get<bool>();
  // units_conflict is the one row of RUNS.md whose path ended at an empty clause.
  EXPECT_EQ(refuted, std::string_view(row.run) == "units_conflict") << result.out;
  // Two saves expect 10, as for gen_sparse_50. With one save a refuted formula expects 20, as for
  // units_conflict, and a search that just gave up expects 0, as for giveup_hot. A mismatch ends
  // the test, as the checks below would only repeat the failure.
  ASSERT_EQ(result.code, row.saves == 2 ? 10 : (refuted ? 20 : 0)) << result.out << result.err;
  EXPECT_EQ(json["outcome"], row.saves == 2 ? "solved" : "unsolved");
  // Compared apart from the digest, because a run with an extra save in between could still end on
  // the same assignment.
  EXPECT_EQ(json["saves"], row.saves);
  // The digest covers the characters of the solution, one per variable, so a single flipped
  // variable or a different length fails the row. get<std::string>() throws if the solution is
  // null.
  EXPECT_EQ(zun::host::sha256_hex(json["solution"].get<std::string>()), row.sha256);
}

// Rows with one save end on the all-false assignment, so their digest depends on the number of
// variables alone: gen_sparse_band9, gen_sparse_budget and gen_dense_1000 share one, as do the two
// rows with 30000 variables. gen_sparse_maxfuel repeats the seed and instance of gen_sparse_200
// with a max_fuel of 3e6 and must reach the same solution. The small fuel limits in other rows
// make the search stop early at a fixed point. The lambda at the end names each test after its
// run.
INSTANTIATE_TEST_SUITE_P(
    Reference, ReferenceRunTest,
    ::testing::Values(
        ReferenceRow{"gen_sparse_early", "zero", generated(100, 500), "", 2,
                     "f56fa3eba12bf7dc41289bef1f4f889f01f8c0f456e85e624757807104d310e6"},
        ReferenceRow{"gen_sparse_50", "zero", generated(50, 3000), "", 2,
                     "171877d4796789df8c8261b45982abf61a2a52b47bc7bd564563c7fe88a1c10f"},
        ReferenceRow{"gen_sparse_100", "zero", generated(100, 4000), "", 2,
                     "61f8a05094b29061ac7d46fceb1610a302a9f4bcee15a0c45d9476e4d31ffe85"},
        ReferenceRow{"gen_sparse_200", "zero", generated(200, 4200), "", 2,
                     "701b8c276b10b05dcc9620ecf4732c4cbe156e2d03be3baeda6d0b770589e09c"},
        ReferenceRow{"gen_sparse_near", "zero", generated(200, 4215), "", 2,
                     "8e9313a282da50fb6c51095cf1ab3eead57fd58e49c863badbba085d85547f41"},
        ReferenceRow{"gen_sparse_near_3way", "counting", generated(500, 4205),
                     R"({"max_fuel_low": 3e7})", 1,
                     "0841ea62d9232a98182d4125fc05cc900721f0b303549d552a96bd99a451c447"},
        ReferenceRow{"gen_sparse_band9", "counting", generated(1000, 4219),
                     R"({"max_fuel_low": 3e7})", 1,
                     "c31bca45696e0b4765427229a5fdae9a3f8dca1974e9b99229c70cf899a90e68"},
        ReferenceRow{"gen_sparse_count", "counting", generated(300, 4100), "", 2,
                     "06d8428ee08f664bbaefdd3f13368c548b72baeea6744877d4166581ae4461ea"},
        ReferenceRow{"gen_sparse_tailff", "tail-ff", generated(300, 4100), "", 2,
                     "4bb0256c601e22ac602aa6e59dab6746339d3a97088066935186481ee8950a9a"},
        ReferenceRow{"gen_sparse_budget", "counting", generated(1000, 4150),
                     R"({"max_fuel_low": 5e7})", 1,
                     "c31bca45696e0b4765427229a5fdae9a3f8dca1974e9b99229c70cf899a90e68"},
        ReferenceRow{"gen_sparse_no_budget", "zero", generated(100, 4000), R"({"max_fuel_low": 0})",
                     1, "134e6543ddc35b40abb4f2f8aaaa2d0513a27e267beaf9081e29d84eba94017d"},
        ReferenceRow{"gen_sparse_maxfuel", "zero", generated(200, 4200), R"({"max_fuel": 3e6})", 2,
                     "701b8c276b10b05dcc9620ecf4732c4cbe156e2d03be3baeda6d0b770589e09c"},
        ReferenceRow{"gen_sparse_30000", "zero", generated(30000, 4000), R"({"max_fuel_low": 2e7})",
                     1, "cdc1988d6fd6ac97bf42b6bd11a75dc1b343042d3253aa84a88374c864a56008"},
        ReferenceRow{"gen_dense_100", "zero", generated(100, 4267), "", 2,
                     "4dc2cfff46029e412cf05894b7a4008588254ed2321bd6a5aa749fffd3e9aff6"},
        ReferenceRow{"gen_dense_2", "counting", generated(2, 5000), "", 2,
                     "938db8c9f82c8cb58d3f3ef4fd250036a48d26a712753d2fde5abd03a85cabf4"},
        ReferenceRow{"gen_dense_empty", "zero", generated(3, 5000), "", 2,
                     "9bdb2af6799204a299c603994b8e400e4b1fd625efdb74066cc869fee42c9df3"},
        ReferenceRow{"gen_dense_300", "zero", generated(300, 4300), R"({"max_fuel_high": 2e7})", 1,
                     "b384feb94474000a17205b085aa775b987e743276ec4d73ed2a044217b10cd60"},
        ReferenceRow{"gen_dense_250", "counting", generated(250, 4250), R"({"max_fuel_high": 3e7})",
                     1, "16c2d00410291c97e9750bda9e2bde369c62340b085b13ef96cb15697249e425"},
        ReferenceRow{"gen_dense_1000", "counting", generated(1000, 4300),
                     R"({"max_fuel_high": 5e7})", 1,
                     "c31bca45696e0b4765427229a5fdae9a3f8dca1974e9b99229c70cf899a90e68"},
        ReferenceRow{"gen_dense_no_budget", "zero", generated(300, 4300),
                     R"({"max_fuel_high": 1000, "max_fuel_low": 1e12})", 1,
                     "b384feb94474000a17205b085aa775b987e743276ec4d73ed2a044217b10cd60"},
        ReferenceRow{"gen_dense_30000", "zero", generated(30000, 4300), R"({"max_fuel_high": 2e7})",
                     1, "cdc1988d6fd6ac97bf42b6bd11a75dc1b343042d3253aa84a88374c864a56008"},
        ReferenceRow{"gen_n1", "zero", generated(1, 4000), "", 2,
                     "5feceb66ffc86f38d952786c6d696c79c2dbc239dd4e91b46729d73a27fb57e9"},
        ReferenceRow{"hot_core3_200", "zero", file("core3_n200_cpt2000.cnf"),
                     R"({"max_fuel_low": 3e6})", 1,
                     "78246f3b1d07021b73191cd78c60ce61c79fd3f6fe81ddcafefd2d58c14f6806"},
        ReferenceRow{"giveup_hot", "zero", file("core3_pure_n40.cnf"), R"({"max_fuel_low": 5e5})",
                     1, "9692e67b8378a6f6753f97782d458aa757e947eab2fbdf6b5c187b74561eb78f"},
        ReferenceRow{"giveup_random", "zero", file("core3_only_n3.cnf"), R"({"max_fuel_low": 3e5})",
                     1, "2ac9a6746aca543af8dff39894cfe8173afba21eb01c6fae33d52947222855ef"},
        ReferenceRow{"tournament", "zero", file("core5_pure_n20.cnf"), R"({"max_fuel_low": 3e5})",
                     1, "a7d351f3de399c746064a53c69959ab10312a003ec63985bcd86fb6dc1c402d5"},
        ReferenceRow{"hot_ties_xor", "zero", file("xor_chain_k100_p4.cnf"),
                     R"({"max_fuel_low": 5e6})", 2,
                     "269c79afd20c1958d35b75c7347a646c9d409a6b9a96a609c0c84cad4b172d18"},
        ReferenceRow{"units_conflict", "zero", file("units_conflict.cnf"), "", 1,
                     "f1534392279bddbf9d43dde8701cb5be14b82f76ec6607bf8d6ad557f60f304e"},
        ReferenceRow{"units_sparse_empty", "zero", file("units_sparse_empty.cnf"), "", 2,
                     "ad57366865126e55649ecb23ae1d48887544976efea46a48eb5d85a6eeb4d306"},
        ReferenceRow{"units_dense_empty", "counting", file("units_dense_empty.cnf"), "", 2,
                     "ad57366865126e55649ecb23ae1d48887544976efea46a48eb5d85a6eeb4d306"},
        ReferenceRow{"tautologies", "zero", file("tautologies_only.cnf"), "", 2,
                     "9af15b336e6a9619928537df30b2e6a2376569fcf9d7e773eccede65606529a0"}),
    [](const auto& info) { return std::string(info.param.run); });

} // namespace
