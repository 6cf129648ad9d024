// The pass on a small fixture, built twice: with the spanning-tree placement and with plain
// per-block updates. Both are loaded side by side; every observation their code makes must be
// identical, and so must their counters.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "probe.h"
#include "runtime/shared_library.hpp"

// Kept outside the unnamed namespace, as is the printer below: comparing two vectors of records
// finds this operator by argument-dependent lookup, which does not look in there.
inline bool operator==(const probe_record& x, const probe_record& y) {
  return x.tag == y.tag && x.fuel_used == y.fuel_used &&
         x.signature_accumulator == y.signature_accumulator &&
         x.fuel_remaining == y.fuel_remaining && x.runtime_signature == y.runtime_signature;
}

inline std::ostream& operator<<(std::ostream& out, const probe_record& r) {
  return out << "{tag " << r.tag << ", fuel_used " << r.fuel_used << ", signature_accumulator "
             << r.signature_accumulator << ", fuel_remaining " << r.fuel_remaining
             << ", runtime_signature " << r.runtime_signature << "}";
}

namespace {

// One loaded build, reached through symbol names alone. The two counter pointers point into the
// library, so they are valid only while library_ lives.
class Fixture {
public:
  // Both builds start from the same budget of 2^50, which lets expect_identical compare the
  // remaining fuel directly.
  explicit Fixture(const char* path) : library_(path) {
    fuel_remaining = symbol<std::int64_t*>("__fuel_remaining");
    runtime_signature = symbol<std::uint64_t*>("__runtime_signature");
    *fuel_remaining = std::int64_t{1} << 50;
  }
  template <class T> T symbol(const char* name) const { return library_.symbol<T>(name); }

  std::uint64_t call(const char* name, std::uint64_t argument) const {
    return symbol<std::uint64_t (*)(std::uint64_t)>(name)(argument);
  }
  // Copies the records out before probe_clear runs, so the result does not depend on the fixture's
  // own storage.
  std::vector<probe_record> take_records() const {
    std::size_t count = 0;
    const probe_record* records =
        symbol<const probe_record* (*)(std::size_t*)>("probe_records")(&count);
    std::vector<probe_record> copy(records, records + count);
    symbol<void (*)()>("probe_clear")();
    return copy;
  }
  probe_record now() const { return symbol<probe_record (*)()>("probe_now")(); }

  std::int64_t* fuel_remaining = nullptr;
  std::uint64_t* runtime_signature = nullptr;

private:
  zun::host::SharedLibrary library_;
};

// Loaded on first use and kept for the whole process, so fuel and signature carry over from one
// test to the next. Any call made in one build must also be made in the other, in the same order,
// or the direct comparisons of the counters stop holding.
Fixture& tree() {
  static Fixture fixture(ZUN_FIXTURE_TREE);
  return fixture;
}
Fixture& per_block() {
  static Fixture fixture(ZUN_FIXTURE_PER_BLOCK);
  return fixture;
}

struct Call {
  const char* function;
  std::uint64_t argument;
};

// Runs one call in both builds, then compares every observation and both counters. Returns
// the number of observations.
std::size_t expect_identical(const Call& call) {
  SCOPED_TRACE(std::string(call.function) + "(" + std::to_string(call.argument) + ")");
  EXPECT_EQ(tree().call(call.function, call.argument),
            per_block().call(call.function, call.argument));
  // Taken from both builds after each call, so the next comparison starts with its own
  // observations.
  const auto tree_records = tree().take_records();
  const auto per_block_records = per_block().take_records();
  EXPECT_EQ(tree_records, per_block_records);
  // These are running values, not differences. The expectations do not stop the test, so a
  // divergence in one call can show up again in the calls after it.
  EXPECT_EQ(*tree().fuel_remaining, *per_block().fuel_remaining);
  EXPECT_EQ(*tree().runtime_signature, *per_block().runtime_signature);
  return tree_records.size();
}

TEST(MeteringPlacement, SpanningTreeAgreesWithPerBlockAtEveryObservation) {
  const Call calls[] = {
      {"fixture_loops", 0},           {"fixture_loops", 1},         {"fixture_loops", 40},
      {"fixture_loops", 300},         {"fixture_recursion", 0},     {"fixture_recursion", 12},
      {"fixture_exceptions", 0},      {"fixture_exceptions", 7},    {"fixture_tail_calls", 0},
      {"fixture_tail_calls", 23},     {"fixture_indirect", 0},      {"fixture_indirect", 50},
      {"fixture_repeat", 0},          {"fixture_repeat", 9},        {"fixture_forward", 5},
      {"fixture_counted", 0},         {"fixture_counted", 1},       {"fixture_counted", 7},
      {"fixture_counted", 63},        {"fixture_counted", 199},     {"fixture_counted", 1234},
      {"fixture_tallied", 0},         {"fixture_tallied", 1},       {"fixture_tallied", 17},
      {"fixture_tallied", 300},       {"fixture_counted_calls", 0}, {"fixture_counted_calls", 9},
      {"fixture_counted_calls", 200},
  };
  const std::int64_t start = *tree().fuel_remaining;
  std::size_t observations = 0;
  for (const Call& call : calls)
    observations += expect_identical(call);
  // Two builds without metering would also agree with each other; the drop in fuel rules that out,
  // and the count of observations below rules out comparing empty lists.
  EXPECT_LT(*tree().fuel_remaining, start) << "the fixture charged nothing: is it metered?";
  EXPECT_GT(observations, 100u);
}

// A function that leaves by unwinding does not commit: its charges wait in the accumulators
// and the next return commits them. fixture_forward charges nothing of its own.
TEST(MeteringPlacement, AnUnwindingFunctionLeavesItsChargesForTheNextCommit) {
  for (Fixture* fixture : {&tree(), &per_block()}) {
    const std::int64_t budget = *fixture->fuel_remaining;
    const std::uint64_t signature = *fixture->runtime_signature;
    EXPECT_THROW(fixture->symbol<void (*)(unsigned)>("fixture_throw_out")(10), std::runtime_error);
    // Has to be read before fixture_forward returns, because that return commits the charges and
    // clears the accumulators.
    const probe_record pending = fixture->now();
    EXPECT_GT(pending.fuel_used, 0);
    EXPECT_NE(pending.signature_accumulator, 0u);
    EXPECT_EQ(*fixture->fuel_remaining, budget);
    EXPECT_EQ(*fixture->runtime_signature, signature);

    // The commit subtracts the pending fuel and XORs in the pending signature: with a budget of
    // 1000 and 30 pending, 970 remains and both accumulators read 0.
    EXPECT_EQ(fixture->symbol<int (*)(int)>("fixture_forward")(42), 42);
    const probe_record after = fixture->now();
    EXPECT_EQ(after.fuel_used, 0);
    EXPECT_EQ(after.signature_accumulator, 0u);
    EXPECT_EQ(*fixture->fuel_remaining, budget - pending.fuel_used);
    EXPECT_EQ(*fixture->runtime_signature, signature ^ pending.signature_accumulator);
  }
}

// A block that runs twice more folds its constant twice more: the signature does not change,
// while the fuel grows by the same cost with each extra run.
TEST(MeteringPlacement, ABlockRunTwiceCancelsInTheSignature) {
  for (Fixture* fixture : {&tree(), &per_block()}) {
    std::vector<std::int64_t> fuel;
    std::vector<std::uint64_t> signature;
    // Entry i of both vectors belongs to n = i + 1, which is what the failure messages print.
    for (unsigned n = 1; n <= 6; ++n) {
      const std::int64_t budget = *fixture->fuel_remaining;
      const std::uint64_t before = *fixture->runtime_signature;
      fixture->call("fixture_repeat", n);
      fuel.push_back(budget - *fixture->fuel_remaining);
      // XOR with the earlier value leaves just what this call folded in, whatever ran before: 6
      // before and 5 after gives 3.
      signature.push_back(before ^ *fixture->runtime_signature);
    }
    // Compares n = 1 with 3, 2 with 4, 3 with 5 and 4 with 6, each pair two runs apart.
    for (std::size_t i = 0; i + 2 < signature.size(); ++i)
      EXPECT_EQ(signature[i], signature[i + 2]) << "n = " << i + 1;
    // Without this, a signature that ignored n altogether would pass the loop above.
    EXPECT_NE(signature[0], signature[1]);
    // A positive step is required first, since equal steps of zero would satisfy the loop below.
    // Fuel of 50, 57 and 64 passes with a step of 7.
    EXPECT_GT(fuel[1] - fuel[0], 0);
    for (std::size_t i = 0; i + 1 < fuel.size(); ++i)
      EXPECT_EQ(fuel[i + 1] - fuel[i], fuel[1] - fuel[0]) << "n = " << i + 1;
  }
}

} // namespace
