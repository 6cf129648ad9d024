// A results file's stored index: the cases a resume takes from it are those it would take from
// the records themselves (under each file's digests, in every shard), its summary totals give
// the same table, and it is used only for the bytes it was taken from.
#include <gtest/gtest.h>

#include <bit>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <unistd.h>

#include "io/seed_text.hpp"
#include "sweep/byte_codec.hpp"
#include "sweep/resume_index.hpp"
#include "sweep/sweep.hpp"

namespace zun::host {
namespace {

std::string seed_of(std::uint64_t k) {
  return seed_hex(*parse_seed(std::to_string(k)));
}

results::RunRecord generated_run(std::uint64_t k, std::uint32_t density, results::Outcome outcome,
                                 const std::string& solver = "vorant") {
  results::RunRecord run;
  run.solver = solver;
  run.seed = seed_of(k);
  run.num_variables = 50;
  run.clauses_per_thousand_variables = density;
  run.density_recorded = true;
  run.outcome = outcome;
  run.wall_seconds = 0.25 * double(k) + density / 1e4;
  run.fuel_used = 1000 * k + density;
  run.timeout_recorded = true;
  run.timeout = 2.0;
  return run;
}

results::RunRecord file_run(std::uint64_t k, const std::string& sha, results::Outcome outcome,
                            const std::string& solver = "vorant") {
  results::RunRecord run;
  run.solver = solver;
  run.seed = seed_of(k);
  run.instance = "a.cnf";
  run.instance_sha256 = sha;
  run.family = "uf";
  run.outcome = outcome;
  run.wall_seconds = 0.5 + double(k);
  run.error =
      outcome == results::Outcome::crashed ? std::optional<std::string>("signal 11") : std::nullopt;
  return run;
}

// The records of a file, in its order: repeats, a file under two digests (its last record under
// the first again), a claim of unsatisfiability on an instance another run solved (wrong once
// every solved instance is seen), a failure, cases of no plan (another solver, difficulty or
// seed, a seed of another form).
std::vector<results::RunRecord> records() {
  using results::Outcome;
  std::vector<results::RunRecord> runs;
  for (std::uint64_t k = 1; k <= 70; ++k) // past one 64-seed block
    runs.push_back(generated_run(k, 3000, k % 3 == 0 ? Outcome::solved : Outcome::fuel_exhausted));
  runs.push_back(generated_run(3, 3000, Outcome::fuel_exhausted)); // again: the last one counts
  runs.push_back(generated_run(4, 3000, Outcome::solved));
  runs.push_back(generated_run(5, 3000, Outcome::unsatisfiable, "other"));
  runs.push_back(generated_run(5, 3000, Outcome::solved, "other"));
  runs.push_back(generated_run(9, 4200, Outcome::solved));   // no difficulty of the plan
  runs.push_back(generated_run(900, 3000, Outcome::solved)); // beyond the plan's seeds
  runs.push_back(file_run(1, "old", Outcome::solved));
  runs.push_back(file_run(2, "new", Outcome::crashed));
  runs.push_back(file_run(3, "old", Outcome::unsolved));
  results::RunRecord odd = generated_run(1, 3000, Outcome::solved);
  odd.seed = "12"; // a line of zun solve --json: counted, no case
  runs.push_back(odd);
  return runs;
}

// An array of values is the bytes of its count and values written one by one, and reads back
// bit for bit; a count the bytes cannot hold, or bytes cut short, fail the reader.
TEST(ByteCodecTest, ValuesAreTheirCountAndEachValueInTurn) {
  const std::vector<std::vector<double>> cases{
      {}, {0.25}, {-0.0, 1e-300, std::numeric_limits<double>::infinity(), 3.5}};
  for (const std::vector<double>& values : cases) {
    SCOPED_TRACE(values.size());
    results::ByteWriter bulk, single;
    bulk.values(values);
    bulk.u64(7);
    single.u64(values.size());
    for (const double value : values)
      single.f64(value);
    single.u64(7);
    ASSERT_EQ(bulk.bytes(), single.bytes());
    results::ByteReader in(bulk.bytes());
    std::vector<double> back{9.0};
    std::uint64_t after = 0;
    ASSERT_TRUE(in.values(back) && in.u64(after) && in.at_end());
    ASSERT_EQ(back.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) // bit for bit: -0.0 too
      EXPECT_EQ(std::bit_cast<std::uint64_t>(back[i]), std::bit_cast<std::uint64_t>(values[i]));
    EXPECT_EQ(after, 7u);
    const std::string cut = bulk.bytes().substr(0, bulk.bytes().size() - 9);
    results::ByteReader short_in(cut);
    std::vector<double> partial;
    EXPECT_FALSE(short_in.values(partial)) << "cut short";
  }
  results::ByteWriter huge;
  huge.u64(std::uint64_t{1} << 60); // a count of more values than there are bytes
  huge.u64(1);
  results::ByteReader in(huge.bytes());
  std::vector<std::uint64_t> values;
  EXPECT_FALSE(in.values(values));
  EXPECT_FALSE(in.ok());
  EXPECT_TRUE(values.empty());
}

// A writer with a sink hands on, in order, the bytes a writer without one holds: across its
// MiB threshold by small values and by an array handed on whole.
TEST(ByteCodecTest, ASinkGetsTheBytesInTheirOrder) {
  std::vector<std::uint64_t> large(300000), small{1, 2, 3};
  for (std::size_t i = 0; i < large.size(); ++i)
    large[i] = i * 0x9e3779b97f4a7c15u;
  std::string handed;
  results::ByteWriter whole, sunk([&](std::string_view bytes) { handed.append(bytes); });
  for (results::ByteWriter* out : {&whole, &sunk}) {
    out->text("head");
    for (std::uint64_t i = 0; i < 200000; ++i) // 1.6 MB one value at a time
      out->u64(i);
    out->values(small);
    out->values(large);
    out->text("tail");
    out->flush();
  }
  EXPECT_TRUE(sunk.bytes().empty());
  EXPECT_EQ(handed.size(), whole.bytes().size());
  EXPECT_TRUE(handed == whole.bytes());
}

// Totals read back from an index and then given more runs have the rows of totals that were
// given every run: the percentiles, taken from the sorted figures read back and the runs added
// since, under ties, runs without fuel figures, and a split anywhere.
TEST(SummaryTotalsTest, GoOnFromTheSortedFiguresReadBack) {
  using results::Outcome;
  std::vector<results::RunRecord> runs;
  for (std::uint64_t k = 1; k <= 41; ++k) {
    results::RunRecord run =
        generated_run(k, 3000, k % 4 == 0 ? Outcome::solved : Outcome::unsolved);
    run.wall_seconds = double((k * 37) % 11); // ties, in no order
    run.fuel_used = k % 5 == 0 ? std::nullopt : std::optional<std::uint64_t>((k * 53) % 17);
    runs.push_back(run);
  }
  results::SummaryTotals direct;
  for (const results::RunRecord& run : runs)
    direct.add(run);
  const std::string expected = results::summary_table(direct.rows());
  for (const std::size_t split :
       {std::size_t{1}, std::size_t{2}, std::size_t{20}, std::size_t{40}, runs.size()}) {
    SCOPED_TRACE(split);
    results::SummaryTotals written;
    for (std::size_t r = 0; r < split; ++r)
      written.add(runs[r]);
    results::ByteWriter out;
    written.write(out);
    results::SummaryTotals resumed;
    results::ByteReader in(out.bytes());
    ASSERT_TRUE(resumed.read(in) && in.at_end());
    for (std::size_t r = split; r < runs.size(); ++r)
      resumed.add(runs[r]);
    EXPECT_EQ(results::summary_table(resumed.rows()), expected);
    // Written again after its rows, and read back once more: the same rows still.
    results::ByteWriter again;
    resumed.write(again);
    results::SummaryTotals twice;
    results::ByteReader in_again(again.bytes());
    ASSERT_TRUE(twice.read(in_again));
    EXPECT_EQ(results::summary_table(twice.rows()), expected);
  }
}

class ResumeIndexTest : public ::testing::Test {
protected:
  void SetUp() override {
    results_ = ::testing::TempDir() + std::to_string(getpid()) + "_indexed.jsonl";
    std::ofstream(results_, std::ios::trunc) << std::string(100000, 'r') << "\n";
    fd_ = open(results_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd_, 0);
    plan_.first_seed = 1;
    plan_.last_seed = 80;
    plan_.difficulties = {{50, 3000}};
    plan_.files = {{"a.cnf", "uf"}};
    plan_.solvers = {{"vorant", {}}, {"other", {"other-solver"}}};
  }
  void TearDown() override {
    close(fd_);
    unlink(results_.c_str());
    unlink(ResumeIndex::path_of(results_).c_str());
  }
  // An index of the records, saved, then loaded afresh (its totals into totals).
  std::optional<std::uint64_t> saved_and_loaded(ResumeIndex& loaded,
                                                results::SummaryTotals& totals) {
    ResumeIndex index;
    results::SummaryTotals written;
    for (const results::RunRecord& run : records()) {
      index.add(run);
      written.add(run);
    }
    const Result<void> saved = index.save(results_, fd_, "settings", written);
    EXPECT_TRUE(saved) << saved.failure().message;
    const auto covered = loaded.load(results_, fd_, "settings", totals);
    EXPECT_TRUE(covered) << covered.failure().message;
    return covered.value_or(std::nullopt);
  }
  std::string results_;
  int fd_ = -1;
  SweepPlan plan_;
};

TEST_F(ResumeIndexTest, HoldsTheCasesAndTotalsOfTheRecords) {
  ResumeIndex loaded;
  results::SummaryTotals totals;
  ASSERT_EQ(saved_and_loaded(loaded, totals), 100001u);
  EXPECT_EQ(loaded.records(), records().size());
  results::SummaryTotals direct;
  for (const results::RunRecord& run : records())
    direct.add(run);
  EXPECT_EQ(results::summary_table(totals.rows()), results::summary_table(direct.rows()));
  EXPECT_NE(results::summary_table(direct.rows()).find("wrong"), std::string::npos);

  for (const Shard shard : {Shard{}, Shard{1, 3}}) {
    SCOPED_TRACE(shard.index);
    HeldCases from_records(plan_, shard), from_index(plan_, shard);
    for (const results::RunRecord& run : records())
      if (const auto key = results::case_key(run))
        from_records.add(*key, run.solved());
    loaded.feed(from_index);
    from_records.finish();
    from_index.finish();
    for (std::uint64_t c = shard.index; c < *plan_cases(plan_); c += shard.count)
      for (const char* sha : {"", "old", "new"})
        ASSERT_EQ(from_index.held(case_at(plan_, c), sha),
                  from_records.held(case_at(plan_, c), sha))
            << "case " << c << " under " << sha;
    ASSERT_NE(from_index.recorded_sha(0), nullptr);
    EXPECT_EQ(*from_index.recorded_sha(0), *from_records.recorded_sha(0));
    EXPECT_EQ(*from_index.recorded_sha(0), "old");
  }
}

// Bytes past the covered part are the caller's to read; an index is refused for a file whose
// covered part is no longer what it was, for other settings, and when damaged anywhere.
TEST_F(ResumeIndexTest, UsedOnlyForTheBytesItWasTakenFrom) {
  ResumeIndex index;
  results::SummaryTotals totals;
  ASSERT_TRUE(saved_and_loaded(index, totals));
  const std::string path = ResumeIndex::path_of(results_);
  std::ifstream in(path, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The length covered, or nothing with why set.
  const auto load = [&](const std::string& identity, std::string& why) {
    ResumeIndex fresh;
    results::SummaryTotals fresh_totals;
    const auto covered = fresh.load(results_, fd_, identity, fresh_totals);
    why = covered ? "" : covered.failure().message;
    if (!covered)
      EXPECT_EQ(fresh_totals.runs(), 0u);
    return covered.value_or(std::nullopt);
  };
  std::string why;
  ASSERT_EQ(pwrite(fd_, "{}\n", 3, 100001), 3); // a record appended since
  EXPECT_EQ(load("settings", why), 100001u) << why;
  EXPECT_EQ(load("other settings", why), std::nullopt);
  EXPECT_NE(why.find("other settings"), std::string::npos) << why;
  ASSERT_EQ(pwrite(fd_, "s", 1, 99999), 1); // the covered part's last bytes changed
  EXPECT_EQ(load("settings", why), std::nullopt);
  EXPECT_NE(why.find("its indexed part differs"), std::string::npos) << why;
  ASSERT_EQ(ftruncate(fd_, 5000), 0);
  EXPECT_EQ(load("settings", why), std::nullopt);
  EXPECT_NE(why.find("shorter than the 100001 bytes indexed"), std::string::npos) << why;
  ASSERT_EQ(ftruncate(fd_, 0), 0);
  ASSERT_EQ(pwrite(fd_, std::string(100000, 'r').append("\n").data(), 100001, 0), 100001);
  // Each byte of the index matters: a flipped one anywhere is damage.
  for (std::size_t at = 0; at < saved.size(); at += saved.size() / 97 + 1) {
    std::string damaged = saved;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
    std::ofstream(path, std::ios::trunc | std::ios::binary) << damaged;
    EXPECT_EQ(load("settings", why), std::nullopt) << "byte " << at;
    EXPECT_NE(why.find("is damaged"), std::string::npos) << why;
  }
}

} // namespace
} // namespace zun::host
