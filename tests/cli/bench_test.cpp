// zun bench end to end: a small sweep (three seeds, two densities, two jobs) through the real
// plug-in, its JSON lines, the resume after a killed sweep, the shard split, the summary table,
// zun report on what it wrote, and portfolios (the winner recorded, checked and repeated).
#include <gtest/gtest.h>

#include "json_lines.hpp"
#include "run_zun.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include <csignal>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using zun::testing::lines_of;
using zun::testing::run_zun;
using zun::testing::slurp;
using zun::testing::summary_cells;
using zun::testing::temp_path;
using zun::testing::ZunRun;

using Case = std::tuple<std::string, std::uint64_t, std::uint64_t>; // seed hex, n, density

// Seed k as the sweep writes it: bytes 0 to 7 hold k little-endian.
std::string seed_hex(unsigned k) {
  char text[3];
  std::snprintf(text, sizeof text, "%02x", k);
  return text + std::string(62, '0');
}

// Seeds 1..3 on 60 variables at 3000 and 4260 clauses per thousand, with a fuel budget that one
// dense run overdraws: solved and fuel-exhausted runs side by side.
std::vector<std::string> sweep(const std::string& out, std::vector<std::string> more = {}) {
  std::vector<std::string> args{
      "bench",     "--seeds", "1..3", "--variables", "60",      "--clauses-per-thousand",
      "3000,4260", "--jobs",  "2",    "--fuel",      "2000000", "--out",
      out};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

Case case_of(const json& line) {
  return {line["seed"], line["num_variables"], line["clauses_per_thousand_variables"]};
}

std::set<Case> all_cases() {
  std::set<Case> cases;
  for (unsigned k = 1; k <= 3; ++k)
    for (std::uint64_t density : {3000, 4260})
      cases.emplace(seed_hex(k), 60, density);
  return cases;
}

std::string fmt_already(unsigned held) {
  return std::to_string(held) + " of 8 cases were already in";
}

class BenchSweep : public ::testing::Test {
protected:
  void SetUp() override {
    out_ = temp_path("sweep.jsonl");
    fs::remove(out_);
    first_ = run_zun(sweep(out_));
    ASSERT_EQ(first_.code, 0) << first_.err;
    lines_ = lines_of(out_);
  }
  std::string out_;
  ZunRun first_;
  std::vector<json> lines_;
};

TEST_F(BenchSweep, OneLinePerCaseWithEveryFieldOfSolveJson) {
  ASSERT_EQ(lines_.size(), 6u);
  std::set<Case> seen;
  for (const json& line : lines_)
    seen.insert(case_of(line));
  EXPECT_EQ(seen, all_cases());

  // The same case through zun solve --json: the same fields, and the same deterministic values.
  const json& line = lines_[0];
  const std::string seed = line["seed"];
  const ZunRun solo =
      run_zun({"solve", "--seed", seed, "--variables", "60", "--clauses-per-thousand",
               std::to_string(line["clauses_per_thousand_variables"].get<int>()), "--fuel",
               "2000000", "--json"});
  const json alone = json::parse(solo.out);
  for (const auto& [key, value] : alone.items())
    EXPECT_TRUE(line.contains(key)) << key;
  for (const char* key : {"outcome", "instance", "num_clauses", "saves", "solution", "fuel_used",
                          "signature", "memory", "unsatisfiable"})
    EXPECT_EQ(line[key], alone[key]) << key;
  EXPECT_EQ(line["seed"].get<std::string>().size(), 64u);
}

TEST_F(BenchSweep, SummaryCountsMatchTheLines) {
  for (const std::string density : {"3000", "4260"}) {
    std::uint64_t runs = 0, solved = 0, exhausted = 0, crashed = 0;
    for (const json& line : lines_) {
      if (std::to_string(line["clauses_per_thousand_variables"].get<int>()) != density)
        continue;
      ++runs;
      solved += line["outcome"] == "solved";
      exhausted += line["outcome"] == "fuel_exhausted";
      crashed += line["outcome"] == "crashed";
    }
    auto cells = summary_cells(first_.out, {"vorant", "60", density});
    EXPECT_EQ(cells["runs"], std::to_string(runs)) << first_.out;
    EXPECT_EQ(cells["solved"], std::to_string(solved));
    EXPECT_EQ(cells["fuel out"], std::to_string(exhausted));
    EXPECT_EQ(cells["crashed"], std::to_string(crashed));
  }
  // The dense density holds both kinds of ending, so the counts above are not trivially equal.
  auto dense = summary_cells(first_.out, {"vorant", "60", "4260"});
  EXPECT_NE(dense["solved"], "3");
  EXPECT_NE(dense["fuel out"], "0");
  EXPECT_EQ(first_.err, ""); // no progress line when standard error is not a terminal
}

TEST_F(BenchSweep, ResumeDropsAHalfWrittenLineAndRunsOnlyWhatIsMissing) {
  // As a killed sweep leaves it: four whole lines and the start of a fifth.
  std::string text;
  for (std::size_t i = 0; i < 4; ++i)
    text += lines_[i].dump() + "\n";
  text += lines_[4].dump().substr(0, 40);
  std::ofstream(out_, std::ios::trunc) << text;

  const ZunRun again = run_zun(sweep(out_, {"--resume"}));
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_NE(again.err.find("4 of 6 cases were already in"), std::string::npos) << again.err;
  const std::string after = slurp(out_);
  EXPECT_EQ(after.substr(0, text.size() - 40), text.substr(0, text.size() - 40));
  const std::vector<json> resumed = lines_of(out_);
  ASSERT_EQ(resumed.size(), 6u);
  std::set<Case> seen;
  for (const json& line : resumed)
    seen.insert(case_of(line));
  EXPECT_EQ(seen, all_cases());
  // The summary covers the whole file, earlier runs included.
  EXPECT_EQ(summary_cells(again.out, {"vorant", "60", "3000"})["runs"], "3");

  // Nothing left to do: the file stays as it is.
  const ZunRun done = run_zun(sweep(out_, {"--resume"}));
  EXPECT_EQ(done.code, 0) << done.err;
  EXPECT_EQ(slurp(out_), after);
}

TEST_F(BenchSweep, ResumeKeepsACompleteLastLineWithoutItsNewline) {
  std::string text = slurp(out_);
  text.pop_back(); // the last record is whole, only its newline is missing
  std::ofstream(out_, std::ios::trunc) << text;
  const ZunRun again = run_zun(sweep(out_, {"--resume"}));
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(slurp(out_), text + "\n");
}

TEST_F(BenchSweep, ExistingResultsAreNeitherOverwrittenNorMixedWithoutResume) {
  const std::string before = slurp(out_);
  const ZunRun again = run_zun(sweep(out_));
  EXPECT_EQ(again.code, 2);
  EXPECT_NE(again.err.find("already holds results; add --resume"), std::string::npos);
  EXPECT_EQ(slurp(out_), before);
}

TEST_F(BenchSweep, ResumeRefusesADamagedLineBeforeTheLast) {
  std::string text = slurp(out_);
  text.insert(0, "{\"outcome\": \n");
  std::ofstream(out_, std::ios::trunc) << text;
  const ZunRun again = run_zun(sweep(out_, {"--resume"}));
  EXPECT_EQ(again.code, 3);
  EXPECT_NE(again.err.find(out_ + ":1: invalid JSON"), std::string::npos) << again.err;
  EXPECT_EQ(slurp(out_), text);
}

// A resume takes the cases and totals of the file's first part from the index the sweep left
// beside it, and reads only the lines past that part; an index that is damaged, of another
// file's bytes or of other settings is set aside (said on one line) for the whole file. Each
// case is then in the file once, whatever was done to it, and the summary covers every run.
TEST_F(BenchSweep, ResumeReadsTheIndexedPartFromItsIndexAndTheRestFromTheFile) {
  const std::string index = out_ + ".index";
  ASSERT_TRUE(fs::is_regular_file(index));
  // Seed 4 of the dense density, as a longer sweep records it: a run a killed sweep appended
  // after its last index.
  const std::string longer_out = temp_path("longer.jsonl");
  fs::remove(longer_out);
  const auto longer = [](const std::string& out, std::vector<std::string> more = {}) {
    std::vector<std::string> args = sweep(out, more);
    *std::find(args.begin(), args.end(), "1..3") = "1..4";
    return args;
  };
  ASSERT_EQ(run_zun(longer(longer_out)).code, 0);
  std::string seed4_dense;
  {
    std::istringstream text(slurp(longer_out));
    for (std::string line; std::getline(text, line);)
      if (line.find(seed_hex(4)) != std::string::npos && line.find("4260") != std::string::npos)
        seed4_dense = line + "\n";
  }
  ASSERT_NE(seed4_dense, "");
  const auto append = [](const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::app | std::ios::binary) << text;
  };
  const std::string base = slurp(out_), base_index = slurp(index);
  // The file as the sweep left it, to its modification time (which the index holds).
  const fs::file_time_type base_time = fs::last_write_time(out_);
  const auto restore = [&] {
    std::ofstream(out_, std::ios::trunc | std::ios::binary) << base;
    fs::last_write_time(out_, base_time);
    std::ofstream(index, std::ios::trunc | std::ios::binary) << base_index;
  };
  const std::size_t base_lines = std::count(base.begin(), base.end(), '\n');
  struct Damage {
    const char* what;
    std::function<void(const std::string& out, const std::string& index)> apply;
    const char* says;   // on standard error, "" for no word of the index
    unsigned run_again; // of the 8 cases, those run now
  };
  const Damage damages[] = {
      {"an intact index", [](auto&, auto&) {}, "", 2},
      {"no index", [](auto&, const std::string& index) { fs::remove(index); }, "", 2},
      {"an index with bytes added", [&](auto&, const std::string& index) { append(index, "x"); },
       "is damaged (its checksum does not match): ", 2},
      {"an index cut short",
       [&](auto&, const std::string& index) {
         std::ofstream(index, std::ios::trunc) << base_index.substr(0, base_index.size() / 2);
       },
       "is damaged", 2},
      {"an index that is a link",
       [&](auto&, const std::string& index) {
         fs::rename(index, index + ".real");
         fs::create_symlink(index + ".real", index);
       },
       "cannot be read", 2},
      {"a results file cut by hand",
       [&](const std::string& out, auto&) {
         std::ofstream(out, std::ios::trunc)
             << base.substr(0, base.rfind('\n', base.size() - 2) + 1);
       },
       "changed since", 3},
      {"a results file edited in place",
       [&](const std::string& out, auto&) {
         std::string text = base;
         const std::size_t at = text.find("\"wall_seconds\":") + 15; // its first digit
         text[at] = text[at] == '1' ? '2' : '1';
         std::ofstream(out, std::ios::trunc) << text;
       },
       "keeping its length", 2},
      {"runs appended after the last index, and a torn line",
       [&](const std::string& out, auto&) { append(out, seed4_dense + seed4_dense.substr(0, 30)); },
       "", 1},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    fs::remove(index + ".real");
    restore();
    damage.apply(out_, index);
    const ZunRun again = run_zun(longer(out_, {"--resume"}));
    ASSERT_EQ(again.code, 0) << again.err;
    if (*damage.says == '\0')
      EXPECT_EQ(again.err.find(".index"), std::string::npos) << again.err;
    else
      EXPECT_NE(again.err.find(damage.says), std::string::npos) << again.err;
    EXPECT_NE(again.err.find(fmt_already(8 - damage.run_again)), std::string::npos) << again.err;
    std::map<Case, int> seen;
    for (const json& line : lines_of(out_))
      ++seen[case_of(line)];
    EXPECT_EQ(seen.size(), 8u);
    for (const auto& [key, count] : seen)
      EXPECT_EQ(count, 1) << std::get<0>(key) << " " << std::get<2>(key);
    for (const char* density : {"3000", "4260"})
      EXPECT_EQ(summary_cells(again.out, {"vorant", "60", density})["runs"], "4");
    // The index now covers the whole file: a resume after it runs nothing and says nothing of it.
    const ZunRun done = run_zun(longer(out_, {"--resume"}));
    EXPECT_EQ(done.code, 0) << done.err;
    EXPECT_EQ(done.err.find(".index"), std::string::npos) << done.err;
    EXPECT_EQ(done.out, again.out);
  }

  // A line past the indexed part that is no record is the error it is in a whole reading, at its
  // own line; other settings are refused as ever.
  restore();
  append(out_, "{\"outcome\": \n");
  const ZunRun broken = run_zun(longer(out_, {"--resume"}));
  EXPECT_EQ(broken.code, 3);
  EXPECT_NE(broken.err.find(out_ + ":" + std::to_string(base_lines + 1) + ": invalid JSON"),
            std::string::npos)
      << broken.err;
  restore();
  std::vector<std::string> other = longer(out_, {"--resume"});
  *std::find(other.begin(), other.end(), "2000000") = "3000000";
  const ZunRun refused = run_zun(other);
  EXPECT_EQ(refused.code, 2);
  EXPECT_NE(refused.err.find("holds runs of another sweep"), std::string::npos) << refused.err;
  EXPECT_EQ(slurp(out_), base);

  // Tools that read a folder of results take the results files only, not their indexes.
  const std::string folder = temp_path("indexed");
  fs::remove_all(folder);
  fs::create_directory(folder);
  fs::copy_file(out_, folder + "/runs.jsonl");
  fs::copy_file(index, folder + "/runs.jsonl.index");
  const std::string collected_out = temp_path("collected.jsonl");
  fs::remove(collected_out);
  const ZunRun collected = run_zun({"collect", folder, "-o", collected_out});
  EXPECT_EQ(collected.code, 0) << collected.err;
  EXPECT_EQ(lines_of(collected_out).size(), 6u);
}

TEST_F(BenchSweep, ShardsSplitTheCasesInPlanOrder) {
  std::set<Case> joined;
  std::vector<std::set<Case>> shards;
  for (const char* shard : {"0/2", "1/2"}) {
    const std::string path = temp_path(std::string("shard") + shard[0] + ".jsonl");
    fs::remove(path);
    const ZunRun run = run_zun(sweep(path, {"--shard", shard}));
    ASSERT_EQ(run.code, 0) << run.err;
    std::set<Case> cases;
    for (const json& line : lines_of(path))
      cases.insert(case_of(line));
    EXPECT_EQ(cases.size(), 3u);
    joined.insert(cases.begin(), cases.end());
    shards.push_back(cases);
  }
  EXPECT_EQ(joined, all_cases());
  // Cases go density by density, seed by seed: shard 0 takes cases 0, 2 and 4.
  EXPECT_EQ(
      shards[0],
      (std::set<Case>{{seed_hex(1), 60, 3000}, {seed_hex(3), 60, 3000}, {seed_hex(2), 60, 4260}}));
}

TEST_F(BenchSweep, ReportCommandDrawsThePlotsOfTheResults) {
  const std::string page = temp_path("report.html");
  fs::remove(page);
  const ZunRun run = run_zun({"report", out_, "-o", page});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string html = slurp(page);
  EXPECT_NE(html.find("<svg"), std::string::npos);
  EXPECT_NE(html.find("</html>"), std::string::npos);
  EXPECT_EQ(run.out, "");

  const ZunRun missing = run_zun({"report", out_ + ".none", "-o", page});
  EXPECT_EQ(missing.code, 3);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos);
  EXPECT_EQ(slurp(page), html); // the earlier page is left alone

  // Two files drawn together, the per-run table beside the page; the same file twice holds each
  // case twice, which counts once (and is said); what cannot be done is said.
  const std::string csv = temp_path("runs.csv");
  const ZunRun both = run_zun({"report", out_, out_, "-o", page, "--csv", csv});
  ASSERT_EQ(both.code, 0) << both.err;
  const std::string table = slurp(csv);
  const std::size_t runs = lines_of(out_).size();
  EXPECT_EQ(std::size_t(std::count(table.begin(), table.end(), '\n')), 1 + runs);
  EXPECT_EQ(both.err, "zun report: " + std::to_string(runs) +
                          " repeated runs of a case dropped (the first of each case is counted, "
                          "as zun collect keeps it)\n");
  const ZunRun scatter = run_zun({"report", out_, "-o", page, "--scatter", "1,2"});
  EXPECT_EQ(scatter.code, 3);
  EXPECT_NE(scatter.err.find("--scatter 1,2: the runs hold only one configuration"),
            std::string::npos);
  const ZunRun unwritable = run_zun({"report", out_, "-o", temp_path("none") + "/report.html"});
  EXPECT_EQ(unwritable.code, 6);
  EXPECT_NE(unwritable.err.find("report.html"), std::string::npos);

  // Each chart as an SVG file of its own, in a folder made for them.
  const std::string figures = temp_path("figures");
  fs::remove_all(figures);
  const ZunRun drawn = run_zun({"report", out_, "-o", page, "--figures", figures});
  ASSERT_EQ(drawn.code, 0) << drawn.err;
  EXPECT_EQ(slurp(figures + "/cactus-all.svg").rfind("<?xml", 0), 0u);
  EXPECT_NE(slurp(figures + "/runtime-cdf.svg").find("</svg>"), std::string::npos);
  const ZunRun in_a_file = run_zun({"report", out_, "-o", page, "--figures", page});
  EXPECT_EQ(in_a_file.code, 6);
  EXPECT_NE(in_a_file.err.find("--figures " + page), std::string::npos) << in_a_file.err;
  EXPECT_EQ(run_zun({"report", out_, "-o", page, "--group-depth", "0"}).code, 2);
  fs::remove_all(figures);
}

// On a terminal the sweep shows its progress on standard error, rewritten in place.
TEST(BenchProgress, ShownOnATerminal) {
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(ZUN_BINARY, "zun", "bench", "--seeds", "1..2", "--variables", "50",
          "--clauses-per-thousand", "3000", "--jobs", "1", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  EXPECT_NE(text.find("\r\033[Kzun bench: 0/2 done, 0 solved, "), std::string::npos) << text;
  EXPECT_NE(text.find("\r\033[Kzun bench: 2/2 done, 2 solved, "), std::string::npos) << text;
  EXPECT_NE(text.find("runs  solved"), std::string::npos) << text;
}

// Processes whose command line holds text (the sweep, its runners and their workers: forks of
// one command line).
int processes_naming(const std::string& text) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string cmdline = slurp(entry.path().string() + "/cmdline");
    count += cmdline.find(text) != std::string::npos ? 1 : 0;
  }
  return count;
}

// A sweep killed outright keeps every run it finished, leaves no run going, and a resume
// completes it.
TEST(BenchKilled, LosesNoFinishedRunAndLeavesNoRunGoing) {
  const std::string out = temp_path("killed.jsonl");
  fs::remove(out);
  // The sparse density finishes at once; the dense one holds runs that take most of a second.
  const std::vector<std::string> args{"bench",
                                      "--seeds",
                                      "1..6",
                                      "--variables",
                                      "100",
                                      "--clauses-per-thousand",
                                      "3000,4260",
                                      "--jobs",
                                      "2",
                                      "--hyperparameters",
                                      R"({"max_fuel_high": 1e9})",
                                      "--out",
                                      out};
  std::vector<char*> argv{const_cast<char*>(ZUN_BINARY)};
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execv(ZUN_BINARY, argv.data());
    _exit(127);
  }
  for (int wait = 0; wait < 200 && lines_of(out).size() < 6; ++wait)
    usleep(25000);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  const std::vector<json> kept = lines_of(out);
  ASSERT_GE(kept.size(), 6u);
  ASSERT_LT(kept.size(), 12u) << "the sweep ended before it was killed";
  for (int wait = 0; wait < 100 && processes_naming(out) > 0; ++wait)
    usleep(20000);
  EXPECT_EQ(processes_naming(out), 0);

  std::vector<std::string> resume = args;
  resume.push_back("--resume");
  const ZunRun again = run_zun(resume);
  ASSERT_EQ(again.code, 0) << again.err;
  std::set<Case> cases;
  const std::vector<json> all = lines_of(out);
  for (const json& line : all)
    cases.insert(case_of(line));
  EXPECT_EQ(all.size(), 12u);
  EXPECT_EQ(cases.size(), 12u);
  for (std::size_t i = 0; i < kept.size(); ++i)
    EXPECT_EQ(all[i], kept[i]) << "line " << i + 1;
}

// A resume continues the same sweep: runs made with another budget or other hyperparameters
// would be mixed into one file, so it is refused and the file is left as it was.
TEST(BenchResume, RefusesAnotherBudgetHyperparametersTimeoutOrPlugin) {
  const std::string out = temp_path("mismatch.jsonl");
  fs::remove(out);
  const std::vector<std::string> first{"bench",
                                       "--seeds",
                                       "1..2",
                                       "--variables",
                                       "50",
                                       "--clauses-per-thousand",
                                       "3000",
                                       "--out",
                                       out,
                                       "--hyperparameters",
                                       R"({"max_fuel_low": 1e7})"};
  ASSERT_EQ(run_zun(first).code, 0);
  const std::string before = slurp(out);
  const std::vector<std::string> more{
      "bench", "--seeds", "1..3", "--variables", "50", "--clauses-per-thousand",
      "3000",  "--out",   out,    "--resume"};
  struct Change {
    std::vector<std::string> extra;
    const char* says;
  };
  const Change changes[] = {
      {{}, "was run with hyperparameters {\"max_fuel_low\": 1e7}"},
      {{"--hyperparameters", R"({"max_fuel_low": 2e7})"}, "hyperparameters"},
      {{"--hyperparameters", R"({"max_fuel_low": 1e7})", "--fuel", "1000000000"},
       "was run with fuel budget 9223372036854775807"},
      {{"--hyperparameters", R"({"max_fuel_low": 1e7})", "--timeout", "30"},
       "was run with no timeout"},
      // Another plug-in, by the SHA-256 of its bytes: metered and scripted runs never mix.
      {{"--hyperparameters", R"({"max_fuel_low": 1e7})", "--plugin", SCRIPTED_PLUGIN},
       "was run with the plug-in of SHA-256"},
  };
  for (const Change& change : changes) {
    std::vector<std::string> args = more;
    args.insert(args.end(), change.extra.begin(), change.extra.end());
    const ZunRun again = run_zun(args);
    EXPECT_EQ(again.code, 2) << again.err;
    EXPECT_NE(again.err.find(change.says), std::string::npos) << again.err;
    EXPECT_EQ(slurp(out), before);
  }
  std::vector<std::string> same = more;
  same.insert(same.end(), {"--hyperparameters", R"({"max_fuel_low": 1e7})"});
  EXPECT_EQ(run_zun(same).code, 0);
  EXPECT_EQ(lines_of(out).size(), 3u);
}

// A sweep survives every way a run can end: each run is classified, the sweep finishes, and the
// summary counts them. The scripted plug-in picks its behaviour by seed (seed k: word k mod 6).
TEST(BenchFaults, EveryRunIsClassifiedAndTheSweepFinishes) {
  const std::string out = temp_path("faults.jsonl");
  fs::remove(out);
  const std::vector<std::string> args{"bench",
                                      "--seeds",
                                      "0..11",
                                      "--variables",
                                      "10",
                                      "--clauses-per-thousand",
                                      "0",
                                      "--jobs",
                                      "4",
                                      "--timeout",
                                      "1",
                                      "--plugin",
                                      SCRIPTED_PLUGIN,
                                      "--hyperparameters",
                                      "by-seed save0 exhaust crash hang error save-short",
                                      "--out",
                                      out};
  const ZunRun run = run_zun(args);
  ASSERT_EQ(run.code, 0) << run.err;
  const char* expected[] = {"solved",    "fuel_exhausted", "crashed",
                            "timed_out", "plugin_error",   "unsolved"};
  const std::vector<json> lines = lines_of(out);
  ASSERT_EQ(lines.size(), 12u);
  std::set<std::string> seeds;
  for (const json& line : lines) {
    const std::string seed = line["seed"];
    seeds.insert(seed);
    const unsigned k = static_cast<unsigned>(std::stoul(seed.substr(0, 2), nullptr, 16));
    EXPECT_EQ(line["outcome"], expected[k % 6]) << line.dump();
  }
  EXPECT_EQ(seeds.size(), 12u);
  // Every end in its column: they add up to the runs, and the rate is of runs decided.
  auto row = summary_cells(run.out, {"vorant", "10", "0"});
  EXPECT_EQ(row["runs"], "12") << run.out;
  EXPECT_EQ(row["solved"], "2");
  EXPECT_EQ(row["timeout"], "2");
  EXPECT_EQ(row["fuel out"], "2");
  EXPECT_EQ(row["crashed"], "2");
  EXPECT_EQ(row["error"], "2");
  EXPECT_EQ(row["unsolved"], "2");
  EXPECT_EQ(row["rate"], "16.7%");
  // Four of twelve failed (crashed or a plug-in error): one warning line says so.
  EXPECT_NE(run.err.find("zun bench: warning: vorant failed 4 of 12 runs on 10 variables at 0 "
                         "clauses per thousand; the first: "),
            std::string::npos)
      << run.err;
  // A resume of the finished sweep runs nothing again.
  std::vector<std::string> resume = args;
  resume.push_back("--resume");
  EXPECT_EQ(run_zun(resume).code, 0);
  EXPECT_EQ(lines_of(out).size(), 12u);
}

// zun bench --portfolio on the scripted plug-in, whose by-seed word stages which worker wins:
// worker i of case k runs seed k + i and takes word (k + i) mod 3, so only a save1 worker solves.
std::vector<std::string> portfolio_sweep(const std::string& out, const std::string& seeds,
                                         std::vector<std::string> more,
                                         const std::string& words = "by-seed hang hang save1") {
  std::vector<std::string> args{"bench",
                                "--seeds",
                                seeds,
                                "--variables",
                                "10",
                                "--clauses-per-thousand",
                                "0",
                                "--timeout",
                                "60",
                                "--plugin",
                                SCRIPTED_PLUGIN,
                                "--hyperparameters",
                                words,
                                "--out",
                                out};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(BenchPortfolio, RecordsTheWinnerItsSeedAndTheCpuTimeOfAllAndCheckRepeatsTheWinner) {
  const std::string out = temp_path("portfolio.jsonl");
  fs::remove(out);
  const ZunRun run = run_zun(portfolio_sweep(out, "0..3", {"--portfolio", "3", "--jobs", "4"}));
  ASSERT_EQ(run.code, 0) << run.err;
  const std::vector<json> lines = lines_of(out);
  ASSERT_EQ(lines.size(), 4u);
  for (const json& line : lines) {
    const std::string seed = line["seed"];
    const unsigned k = static_cast<unsigned>(std::stoul(seed.substr(0, 2), nullptr, 16));
    const unsigned winner = (2 + 3 - k % 3) % 3;
    EXPECT_EQ(line["outcome"], "solved") << line.dump();
    ASSERT_TRUE(line.contains("portfolio")) << line.dump();
    const json& portfolio = line["portfolio"];
    EXPECT_EQ(portfolio["workers"], 3) << line.dump();
    EXPECT_EQ(portfolio["worker"], winner) << line.dump();
    EXPECT_EQ(portfolio["seed"], seed_hex(k + winner)) << line.dump();
    // The record's own times are the winner's; the portfolio's CPU time holds every worker's.
    EXPECT_GE(portfolio["cpu_seconds"].get<double>(), line["cpu_seconds"].get<double>());
  }
  // Each record's seed alone repeats its run: a rerun on the case's own seed would hang instead.
  const ZunRun check = run_zun({"check", out, "--plugin", SCRIPTED_PLUGIN});
  EXPECT_EQ(check.code, 0) << check.err;
  EXPECT_NE(check.out.find("4 of 4 runs checked: 4 reproduced, 0 differ"), std::string::npos)
      << check.out << check.err;
}

// A resume goes on with the same portfolio size: another would mix two sweeps in one file. A run
// without a portfolio is one worker's, as a portfolio of one is.
TEST(BenchPortfolio, AResumeWithAnotherPortfolioSizeIsRefused) {
  struct Resume {
    std::vector<std::string> first; // the recorded sweep's options
    std::vector<std::string> again; // the resume's
    int code;
    const char* says;
  };
  const Resume resumes[] = {
      {{"--portfolio", "3"}, {}, 2, "was run with a portfolio of 3 workers"},
      {{"--portfolio", "3"}, {"--portfolio", "2"}, 2, "was run with a portfolio of 3 workers"},
      {{}, {"--portfolio", "2"}, 2, "was run with no portfolio"},
      {{"--portfolio", "3"}, {"--portfolio", "3"}, 0, ""},
      {{}, {"--portfolio", "1"}, 0, ""},
  };
  for (const Resume& resume : resumes) {
    const std::string out = temp_path("portfolio_resume.jsonl");
    fs::remove(out);
    std::vector<std::string> first = resume.first;
    first.insert(first.end(), {"--jobs", "3"});
    ASSERT_EQ(run_zun(portfolio_sweep(out, "0..1", first, "save1")).code, 0);
    const std::string before = slurp(out);
    std::vector<std::string> again = resume.again;
    again.insert(again.end(), {"--jobs", "3", "--resume"});
    const ZunRun run = run_zun(portfolio_sweep(out, "0..2", again, "save1"));
    EXPECT_EQ(run.code, resume.code) << run.err;
    EXPECT_NE(run.err.find(resume.says), std::string::npos) << run.err;
    if (resume.code != 0)
      EXPECT_EQ(slurp(out), before);
    else
      EXPECT_EQ(lines_of(out).size(), 3u);
  }
}

// The real plug-in: the seed a record names repeats the winner's run exactly, for zun check and
// for zun solve on the instance's file alike.
TEST(BenchPortfolio, TheWinnersSeedRepeatsItsRunExactly) {
  const std::string out = temp_path("portfolio_vorant.jsonl");
  fs::remove(out);
  const ZunRun run = run_zun(sweep(out, {"--portfolio", "2"}));
  ASSERT_EQ(run.code, 0) << run.err;
  const std::vector<json> lines = lines_of(out);
  ASSERT_EQ(lines.size(), 6u);
  const ZunRun check = run_zun({"check", out});
  EXPECT_EQ(check.code, 0) << check.err;
  EXPECT_NE(check.out.find("6 of 6 runs checked: 6 reproduced, 0 differ"), std::string::npos)
      << check.out << check.err;

  const json& line = lines[0];
  const std::string file = temp_path("portfolio_vorant.cnf");
  const ZunRun generated =
      run_zun({"generate", "--seed", line["seed"], "--variables", "60", "--clauses-per-thousand",
               std::to_string(line["clauses_per_thousand_variables"].get<int>()), "-o", file});
  ASSERT_EQ(generated.code, 0) << generated.err;
  const ZunRun solo =
      run_zun({"solve", file, "--seed", line["portfolio"]["seed"], "--fuel", "2000000", "--json"});
  const json alone = json::parse(solo.out);
  for (const char* key : {"outcome", "saves", "solution", "fuel_used", "signature", "memory"})
    EXPECT_EQ(alone[key], line[key]) << key;

  // zun solve --portfolio --json writes the same portfolio record.
  const ZunRun both = run_zun(
      {"solve", file, "--seed", line["seed"], "--portfolio", "2", "--fuel", "2000000", "--json"});
  const json solved = json::parse(both.out);
  ASSERT_TRUE(solved.contains("portfolio")) << both.out;
  EXPECT_EQ(solved["portfolio"]["workers"], 2);
  const unsigned k =
      static_cast<unsigned>(std::stoul(line["seed"].get<std::string>().substr(0, 2), nullptr, 16));
  EXPECT_EQ(solved["portfolio"]["seed"],
            seed_hex(k + solved["portfolio"]["worker"].get<unsigned>()));
}

struct BadBench {
  const char* label;
  std::vector<std::string> args;
  int code;
  const char* err;
};

class BadBenchTest : public ::testing::TestWithParam<BadBench> {};

TEST_P(BadBenchTest, IsRefusedWithAReason) {
  const BadBench& c = GetParam();
  std::vector<std::string> args{"bench"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ZunRun run = run_zun(args);
  EXPECT_EQ(run.code, c.code) << run.err;
  EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

std::vector<std::string> with(std::vector<std::string> more) {
  std::vector<std::string> args{"--seeds", "1..2", "--variables", "50", "--clauses-per-thousand",
                                "3000"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, BadBenchTest,
    ::testing::Values(
        BadBench{"reversed_seeds",
                 {"--seeds", "5..2", "--variables", "50", "--clauses-per-thousand", "3000"},
                 2,
                 "--seeds '5..2' is empty"},
        BadBench{"hex_seed_range",
                 {"--seeds", "a..b", "--variables", "50", "--clauses-per-thousand", "3000"},
                 2,
                 "is not a range A..B"},
        BadBench{"shard_index_too_large", with({"--shard", "2/2"}), 2,
                 "--shard '2/2' is not I/N with 0 <= I < N"},
        BadBench{"shard_of_none", with({"--shard", "0/0"}), 2, "is not I/N"},
        BadBench{"no_jobs", with({"--jobs", "0"}), 2, "--jobs 0"},
        BadBench{"resume_without_file", with({"--resume"}), 2, "--resume continues"},
        BadBench{"zero_variables",
                 {"--seeds", "1", "--variables", "0,50", "--clauses-per-thousand", "3000"},
                 3,
                 "--variables 0 is out of range"},
        BadBench{"empty_list_item",
                 {"--seeds", "1", "--variables", "50,", "--clauses-per-thousand", "3000"},
                 3,
                 "--variables '' is not a non-negative decimal integer"},
        BadBench{"listed_twice",
                 {"--seeds", "1", "--variables", "50,50", "--clauses-per-thousand", "3000"},
                 3,
                 "listed twice"},
        BadBench{"bad_fuel", with({"--fuel", "-1"}), 2, "--fuel '-1'"},
        BadBench{"every_seed",
                 {"--seeds", "0..18446744073709551615", "--variables", "50",
                  "--clauses-per-thousand", "3000"},
                 2,
                 "is 2^64 cases or more"},
        BadBench{"nothing_to_run", {"--seeds", "1"}, 2, "bench needs formula files or folders"},
        BadBench{"variables_alone", {"--seeds", "1", "--variables", "50"}, 2, "go together"},
        BadBench{"missing_path",
                 {"/nonexistent/set", "--seeds", "1"},
                 3,
                 "/nonexistent/set: no such file or folder"},
        BadBench{"solver_without_command", with({"--solver", "minisat"}), 2,
                 "--solver minisat: give its command"},
        BadBench{"solver_not_on_path", with({"--solver", "x=/nonexistent/solver -q"}), 2,
                 "--solver x: cannot run '/nonexistent/solver'"},
        BadBench{"solver_quote_open", with({"--solver", "x=sh -c 'echo"}), 2,
                 "leaves the quote at offset 6 open"},
        BadBench{"solver_named_twice", with({"--solver", "vorant", "--solver", "vorant"}), 2,
                 "--solver vorant is given twice"},
        BadBench{"solver_bad_name", with({"--solver", "a b=sh"}), 2, "a name of letters"},
        BadBench{"by_what", with({"--by", "seed"}), 2, "--by seed"},
        BadBench{"portfolio_above_jobs", with({"--portfolio", "3", "--jobs", "2"}), 2,
                 "--portfolio 3 runs 3 workers at once, more than the 2 job slots of --jobs"},
        BadBench{"portfolio_above_the_cores", with({"--portfolio", "1024"}), 2,
                 "job slots of --jobs (the CPUs this process may use, by "},
        BadBench{"portfolio_of_none", with({"--portfolio", "0"}), 2,
                 "--portfolio needs at least 1 worker"},
        BadBench{"portfolio_too_large", with({"--portfolio", "1025", "--jobs", "2000"}), 2,
                 "--portfolio '1025' is too large: at most 1024"},
        BadBench{"out_is_a_device", with({"--out", "/dev/null"}), 2,
                 "--out /dev/null is not a regular file"},
        BadBench{"out_is_a_folder", with({"--out", "/tmp"}), 2,
                 "--out /tmp is not a regular file"}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
