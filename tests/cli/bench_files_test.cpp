// zun bench on formula files and folders, with contenders: families, invalid files as records,
// resume by path and SHA-256 (a changed file runs again), the results file's lock, plans too
// large to list, and other solvers (a scripted fake for every way one can end; cadical and
// minisat where they are installed) with their models checked.
#include <gtest/gtest.h>

#include "json_lines.hpp"
#include "run_zun.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using zun::testing::headers_of;
using zun::testing::lines_of;
using zun::testing::run_zun;
using zun::testing::slurp;
using zun::testing::summary_cells;
using zun::testing::temp_path;
using zun::testing::ZunRun;

const std::string fake = std::string(SOLVERS_DIR) + "/fake_solver.sh";

// A set of instances: sat.cnf (satisfied by 1 2 3), bad.cnf (a literal out of range), and
// deep/more/x.cnf in a family of its own.
class InstanceSet : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = temp_path("set_" +
                      std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_ + "/deep/more");
    write("sat.cnf", "c three variables\np cnf 3 2\n1 -2 0\n2 3 0\n");
    write("bad.cnf", "p cnf 2 1\n1 5 0\n");
    write("deep/more/x.cnf", "p cnf 2 2\n1 2 0\n-1 2 0\n");
    write("notes.txt", "not an instance\n");
    out_ = root_ + "/../" + fs::path(root_).filename().string() + ".jsonl";
    fs::remove(out_);
  }
  void TearDown() override {
    fs::remove_all(root_);
    fs::remove(out_);
  }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(root_ + "/" + name, std::ios::binary | std::ios::trunc) << text;
  }
  std::map<std::string, std::vector<json>> by_instance() {
    std::map<std::string, std::vector<json>> runs;
    for (const json& line : lines_of(out_))
      runs[fs::path(line["instance"].get<std::string>()).filename().string()].push_back(line);
    return runs;
  }
  std::string root_, out_;
};

TEST_F(InstanceSet, AFolderIsWalkedAndEachFileIsACaseByPathAndDigest) {
  const std::vector<std::string> args{"bench",  root_, "--seeds", "1..2",
                                      "--jobs", "2",   "--out",   out_};
  const ZunRun run = run_zun(args);
  ASSERT_EQ(run.code, 0) << run.err;
  auto runs = by_instance();
  ASSERT_EQ(runs.size(), 3u) << slurp(out_);
  for (const json& line : runs["sat.cnf"]) {
    EXPECT_EQ(line["outcome"], "solved");
    EXPECT_EQ(line["family"], ".");
    EXPECT_EQ(line["solver"], "vorant");
    EXPECT_EQ(line["instance_sha256"].get<std::string>().size(), 64u);
    EXPECT_EQ(line["plugin_sha256"].get<std::string>().size(), 64u);
    EXPECT_TRUE(line["cpu_seconds"].is_number());
    EXPECT_GT(line["max_rss_bytes"].get<std::uint64_t>(), 0u);
  }
  EXPECT_EQ(runs["x.cnf"].at(0)["family"], "deep/more");
  // The malformed file is a record of its own, and the sweep went on.
  ASSERT_EQ(runs["bad.cnf"].size(), 2u);
  EXPECT_EQ(runs["bad.cnf"][0]["outcome"], "invalid_input");
  EXPECT_NE(runs["bad.cnf"][0]["error"].get<std::string>().find("bad.cnf:2: "), std::string::npos)
      << runs["bad.cnf"][0].dump();
  // One row per family; the bad file's runs are neither solved nor proved.
  EXPECT_EQ(summary_cells(run.out, {"vorant", "."})["runs"], "4") << run.out;
  EXPECT_EQ(summary_cells(run.out, {"vorant", "."})["solved"], "2") << run.out;
  EXPECT_EQ(summary_cells(run.out, {"vorant", "deep/more"})["solved"], "2") << run.out;

  // A resume runs nothing again; a file that changed runs again, and the sweep says so.
  std::vector<std::string> resume = args;
  resume.push_back("--resume");
  ASSERT_EQ(run_zun(resume).code, 0);
  EXPECT_EQ(lines_of(out_).size(), 6u);
  write("sat.cnf", "c three variables, edited\np cnf 3 2\n1 -2 0\n2 3 0\n");
  const ZunRun changed = run_zun(resume);
  ASSERT_EQ(changed.code, 0) << changed.err;
  EXPECT_NE(changed.err.find("sat.cnf changed since its runs"), std::string::npos) << changed.err;
  EXPECT_EQ(lines_of(out_).size(), 8u);
  EXPECT_EQ(by_instance()["sat.cnf"].size(), 4u);

  // By instance: one line per file, the plug-in's result in its column.
  resume.insert(resume.end(), {"--by", "instance"});
  const ZunRun table = run_zun(resume);
  EXPECT_NE(table.out.find("instance"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("x.cnf"), std::string::npos) << table.out;
}

// An unreadable file's records never reached the plug-in: they have no hyperparameters or
// portfolio to differ in, so a resume with the sweep's own settings goes on past them.
TEST_F(InstanceSet, AResumeGoesOnPastTheRecordsOfAnUnreadableFile) {
  std::vector<std::string> args{"bench",
                                root_,
                                "--jobs",
                                "2",
                                "--portfolio",
                                "2",
                                "--hyperparameters",
                                R"({"max_fuel_low": 1e7})",
                                "--out",
                                out_,
                                "--seeds"};
  std::vector<std::string> first = args, again = args;
  first.push_back("1");
  again.insert(again.end(), {"1..2", "--resume"});
  ASSERT_EQ(run_zun(first).code, 0);
  ASSERT_EQ(by_instance()["bad.cnf"].at(0)["outcome"], "invalid_input");
  const ZunRun resumed = run_zun(again);
  EXPECT_EQ(resumed.code, 0) << resumed.err;
  EXPECT_EQ(lines_of(out_).size(), 6u);
}

// Every way a contender can end, side by side with the plug-in on one instance.
TEST_F(InstanceSet, ContendersAreRunCheckedAndClassified) {
  const std::vector<std::string> args{"bench",     root_ + "/sat.cnf",
                                      "--seeds",   "7",
                                      "--jobs",    "4",
                                      "--timeout", "1",
                                      "--out",     out_,
                                      "--solver",  "vorant",
                                      "--solver",  "good=" + fake + " model '1 2 3'",
                                      "--solver",  "badmodel=" + fake + " model '-1 2 -3'",
                                      "--solver",  "liar=" + fake + " unsat",
                                      "--solver",  "junk=" + fake + " garbage",
                                      "--solver",  "stubborn=" + fake + " stubborn",
                                      "--solver",  "crash=" + fake + " crash",
                                      "--solver",  "fail=" + fake + " fail {}",
                                      "--solver",  "seeded=" + fake + " seed {seed}"};
  const ZunRun run = run_zun(args);
  ASSERT_EQ(run.code, 0) << run.err;
  std::map<std::string, json> by_solver;
  for (const json& line : lines_of(out_))
    by_solver[line["solver"]] = line;
  ASSERT_EQ(by_solver.size(), 9u) << slurp(out_);
  const std::map<std::string, std::string> outcomes{
      {"vorant", "solved"},      {"good", "solved"},       {"badmodel", "wrong"},
      {"liar", "unsatisfiable"}, {"junk", "unsolved"},     {"stubborn", "timed_out"},
      {"crash", "crashed"},      {"fail", "solver_error"}, {"seeded", "unsolved"}};
  for (const auto& [solver, outcome] : outcomes)
    EXPECT_EQ(by_solver[solver]["outcome"], outcome) << by_solver[solver].dump();
  EXPECT_EQ(by_solver["good"]["solution"], "111");
  EXPECT_NE(by_solver["badmodel"]["error"].get<std::string>().find("leaves 1 clauses"),
            std::string::npos);
  EXPECT_NE(by_solver["stubborn"]["error"].get<std::string>().find("ignored SIGTERM"),
            std::string::npos);
  EXPECT_GE(by_solver["stubborn"]["wall_seconds"].get<double>(), 3.0); // 1 s, then 2 s of grace
  EXPECT_EQ(by_solver["crash"]["signal"], 11);
  EXPECT_NE(by_solver["fail"]["error"].get<std::string>().find("cannot read " + root_ + "/sat.cnf"),
            std::string::npos)
      << by_solver["fail"].dump();
  EXPECT_TRUE(by_solver["good"]["cpu_seconds"].is_number());
  EXPECT_EQ(by_solver["good"]["timeout"], 1);
  // The claim of unsatisfiability on an instance others solved is counted wrong, with the bad
  // model; PAR-2 counts both as unanswered (2 x 1 s).
  EXPECT_EQ(summary_cells(run.out, {"liar"})["wrong"], "1") << run.out;
  EXPECT_EQ(summary_cells(run.out, {"liar"})["unsat"], "0") << run.out; // not counted
  EXPECT_EQ(summary_cells(run.out, {"badmodel"})["wrong"], "1") << run.out;
  EXPECT_EQ(summary_cells(run.out, {"badmodel"})["PAR-2 s"], "2.000") << run.out;
  EXPECT_EQ(summary_cells(run.out, {"stubborn"})["timeout"], "1") << run.out;
  // Every other end has its column too, so the columns add up to the runs.
  EXPECT_EQ(summary_cells(run.out, {"crash"})["crashed"], "1") << run.out;
  EXPECT_EQ(summary_cells(run.out, {"fail"})["error"], "1") << run.out;
  EXPECT_EQ(summary_cells(run.out, {"seeded"})["unsolved"], "1") << run.out;
  EXPECT_NE(run.err.find("zun bench: warning: fail failed 1 of 1 runs on .; the first: "
                         "solver_error: "),
            std::string::npos)
      << run.err;
}

// With --portfolio the plug-in's cases are portfolios; a contender runs its own command as
// before, on one job slot, and its record names no portfolio.
TEST_F(InstanceSet, AContenderBesideAPortfolioRunsAsItStands) {
  const ZunRun run =
      run_zun({"bench", root_ + "/sat.cnf", "--seeds", "7..8", "--jobs", "3", "--portfolio", "3",
               "--out", out_, "--solver", "vorant", "--solver", "seeded=" + fake + " seed {seed}"});
  ASSERT_EQ(run.code, 0) << run.err;
  std::map<std::string, std::vector<json>> by_solver;
  for (const json& line : lines_of(out_))
    by_solver[line["solver"]].push_back(line);
  ASSERT_EQ(by_solver["vorant"].size(), 2u) << slurp(out_);
  ASSERT_EQ(by_solver["seeded"].size(), 2u) << slurp(out_);
  for (const json& line : by_solver["vorant"]) {
    EXPECT_EQ(line["outcome"], "solved");
    EXPECT_EQ(line["portfolio"]["workers"], 3) << line.dump();
  }
  for (const json& line : by_solver["seeded"]) {
    EXPECT_EQ(line["outcome"], "unsolved") << line.dump();
    EXPECT_FALSE(line.contains("portfolio")) << line.dump();
  }
}

// The real solvers where the machine has them: a file and a generated instance (handed over as
// a temporary DIMACS file).
TEST_F(InstanceSet, CadicalAndMinisatAsContenders) {
  std::vector<std::string> args{
      "bench", root_ + "/sat.cnf", "--variables", "40",    "--clauses-per-thousand",
      "3000",  "--seeds",          "1..2",        "--out", out_};
  std::vector<std::string> names;
  if (access("/usr/bin/cadical", X_OK) == 0) {
    args.insert(args.end(), {"--solver", "cadical=cadical -q"});
    names.push_back("cadical");
  }
  if (access("/usr/bin/minisat", X_OK) == 0) {
    args.insert(args.end(),
                {"--solver", "minisat=" + std::string(SOLVERS_DIR) + "/minisat_competition.sh"});
    names.push_back("minisat");
  }
  if (names.empty())
    GTEST_SKIP() << "neither cadical nor minisat is installed (scripts/setup installs them where "
                    "the archive has them)";
  const ZunRun run = run_zun(args);
  ASSERT_EQ(run.code, 0) << run.err;
  std::size_t checked = 0;
  for (const json& line : lines_of(out_)) {
    EXPECT_TRUE(line["outcome"] == "solved" || line["outcome"] == "unsatisfiable") << line.dump();
    EXPECT_GT(line["max_rss_bytes"].get<std::uint64_t>(), 0u);
    checked += line["outcome"] == "solved" && line["solution"].is_string();
  }
  // Their commands take no {seed}: each runs once on the file, on the first seed, and on both
  // generated instances (one per seed).
  EXPECT_EQ(lines_of(out_).size(), 3 * names.size());
  for (const json& line : lines_of(out_))
    if (line.contains("instance_sha256"))
      EXPECT_EQ(line["seed"], "01" + std::string(62, '0')) << line.dump();
  EXPECT_GT(checked, 0u);
  if (names.size() < 2)
    GTEST_SKIP() << "only " << names[0] << " is installed";
}

// The minisat wrapper decompresses what minisat cannot read itself.
TEST_F(InstanceSet, TheMinisatWrapperReadsCompressedFiles) {
  if (access("/usr/bin/minisat", X_OK) != 0 || access("/usr/bin/xz", X_OK) != 0)
    GTEST_SKIP() << "minisat or xz is not installed (scripts/setup installs them where the "
                    "archive has them)";
  ASSERT_EQ(std::system(("xz -k " + root_ + "/sat.cnf").c_str()), 0);
  const ZunRun run =
      run_zun({"bench", root_ + "/sat.cnf.xz", "--seeds", "1", "--out", out_, "--solver",
               "minisat=" + std::string(SOLVERS_DIR) + "/minisat_competition.sh"});
  ASSERT_EQ(run.code, 0) << run.err;
  ASSERT_EQ(lines_of(out_).size(), 1u);
  EXPECT_EQ(lines_of(out_)[0]["outcome"], "solved") << slurp(out_);
}

TEST_F(InstanceSet, ASecondSweepOnTheSameFileIsRefusedWhileTheFirstHoldsIt) {
  const int fd = open(out_.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0); // as a running zun bench holds it
  const ZunRun run = run_zun({"bench", root_ + "/sat.cnf", "--seeds", "1", "--out", out_});
  close(fd);
  EXPECT_EQ(run.code, 2) << run.err;
  EXPECT_NE(run.err.find(out_ + " is in use by another zun bench"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(slurp(out_), "");
}

// A FIFO (as /dev/stdout is on a pipe) would block the reading of earlier runs for ever.
TEST_F(InstanceSet, AFifoAsOutIsRefusedWithoutOpeningIt) {
  const std::string fifo = root_ + "/runs.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const ZunRun run = run_zun({"bench", root_ + "/sat.cnf", "--seeds", "1", "--out", fifo});
  EXPECT_EQ(run.code, 2) << run.err;
  EXPECT_NE(run.err.find("--out " + fifo + " is not a regular file"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST_F(InstanceSet, AnOutThatCannotBeOpenedIsOneErrorLine) {
  const ZunRun run =
      run_zun({"bench", root_ + "/sat.cnf", "--seeds", "1", "--out", root_ + "/no/such/x.jsonl"});
  EXPECT_EQ(run.code, 6) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find("cannot open for writing"), std::string::npos) << run.err;
}

// 10^9 seeds: the shard's one case runs at once, without the plan ever being listed.
TEST_F(InstanceSet, APlanOfABillionCasesStartsAtOnce) {
  const ZunRun run =
      run_zun({"bench", "--seeds", "0..999999999", "--variables", "30", "--clauses-per-thousand",
               "3000", "--shard", "999999999/1000000000", "--out", out_});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::vector<json> lines = lines_of(out_);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["seed"], "ffc99a3b" + std::string(56, '0')); // 999999999 little-endian
}

} // namespace

// The bounds zun solve keeps hold for every file of a sweep: a text past --max-input-bytes is that
// file's invalid_input record, and a run whose estimate does not fit the address space left is an
// out_of_memory record, refused before its worker starts; the sweep goes on with the other files.
TEST_F(InstanceSet, EveryFileIsReadWithinTheSweepsBounds) {
  skip_in_sanitizer_builds();
  write("huge.cnf", "p cnf 2147483647 1\n1 0\n");
  const std::string bench = std::string(ZUN_BINARY) + " bench " + root_ + "/sat.cnf " + root_ +
                            "/huge.cnf --seeds 1 --jobs 1 --out " + out_;
  const ZunRun limited =
      run_zun({"-c", "ulimit -v 3000000; exec " + bench}, "/dev/null", "/bin/sh");
  ASSERT_EQ(limited.code, 0) << limited.err;
  auto runs = by_instance();
  EXPECT_EQ(runs["sat.cnf"].at(0)["outcome"], "solved");
  EXPECT_EQ(runs["huge.cnf"].at(0)["outcome"], "out_of_memory") << runs["huge.cnf"].at(0).dump();
  EXPECT_NE(runs["huge.cnf"].at(0)["error"].get<std::string>().find("not enough memory: the run"),
            std::string::npos);

  fs::remove(out_);
  const ZunRun bounded = run_zun({"bench", root_ + "/sat.cnf", "--seeds", "1", "--jobs", "1",
                                  "--max-input-bytes", "10", "--out", out_});
  ASSERT_EQ(bounded.code, 0) << bounded.err;
  const json line = by_instance()["sat.cnf"].at(0);
  EXPECT_EQ(line["outcome"], "invalid_input");
  EXPECT_NE(line["error"].get<std::string>().find("--max-input-bytes"), std::string::npos)
      << line.dump();
}

// A results file that stops taking lines (a full disk; here a file size limit, with SIGXFSZ
// ignored so the write fails with EFBIG): the sweep ends with the error, and its summary counts
// only the runs whose lines are in the file.
TEST_F(InstanceSet, TheSummaryCountsOnlyTheLinesKnownWritten) {
  const std::string command = "trap '' XFSZ; exec prlimit --fsize=3000 " + std::string(ZUN_BINARY) +
                              " bench " + root_ + "/sat.cnf --seeds 1..20 --jobs 1 --out " + out_;
  const ZunRun run = run_zun({"-c", command}, "/dev/null", "/bin/sh");
  EXPECT_EQ(run.code, 6) << run.err;
  EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
  // The write that failed may have left part of its line: a torn tail, which a resume drops.
  const std::string text = slurp(out_);
  // The sweep's header line first, then the records.
  ASSERT_EQ(text.rfind("{\"sweep\":", 0), 0u);
  const auto written = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) - 1;
  ASSERT_GT(written, 0u);
  ASSERT_LT(written, 20u);
  EXPECT_EQ(summary_cells(run.out, {"vorant", "."})["runs"], std::to_string(written)) << run.out;
}

// A contender whose command has no {seed} runs once per file; one with {seed} on every seed. The
// sweep's header, once before its records, names the machine, the job slots and each contender's
// command and version (asked with --version, or as given); a resume adds a header of its own.
TEST_F(InstanceSet, DeterministicContendersRunOncePerFileUnderTheSweepsHeader) {
  const std::vector<std::string> args{"bench",
                                      root_ + "/sat.cnf",
                                      "--seeds",
                                      "1..3",
                                      "--jobs",
                                      "2",
                                      "--out",
                                      out_,
                                      "--solver",
                                      "once=" + fake + " model '1 2 3'",
                                      "--solver",
                                      "seeded=" + fake + " seed {seed}",
                                      "--solver",
                                      "given=" + fake + " unsat",
                                      "--solver-version",
                                      "given=v9 (as built here)"};
  const ZunRun run = run_zun(args);
  ASSERT_EQ(run.code, 0) << run.err;
  std::map<std::string, std::size_t> runs;
  for (const json& line : lines_of(out_))
    ++runs[line["solver"].get<std::string>()];
  EXPECT_EQ(runs, (std::map<std::string, std::size_t>{{"given", 1}, {"once", 1}, {"seeded", 3}}));
  EXPECT_EQ(summary_cells(run.out, {"once"})["runs"], "1") << run.out;

  const std::vector<json> headers = headers_of(out_);
  ASSERT_EQ(headers.size(), 1u) << slurp(out_);
  EXPECT_EQ(slurp(out_).rfind("{\"sweep\":", 0), 0u);
  const json& sweep = headers[0]["sweep"];
  EXPECT_EQ(sweep["jobs"], 2);
  EXPECT_GT(sweep["machine"]["cores"].get<int>(), 0);
  EXPECT_GT(sweep["machine"]["memory_bytes"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(sweep["started"].get<std::string>().size(), 20u);
  EXPECT_EQ(sweep["contender_input"], "file");
  ASSERT_EQ(sweep["solvers"].size(), 3u);
  EXPECT_EQ(sweep["solvers"][0]["command"], fake + " model '1 2 3'");
  EXPECT_EQ(sweep["solvers"][0]["version"], "fake solver 2.1");
  EXPECT_EQ(sweep["solvers"][2]["version"], "v9 (as built here)");

  // Nothing left to run: no new header; two more seeds: one more header, and no rerun of the
  // deterministic contenders.
  ASSERT_EQ(run_zun([&] {
              auto again = args;
              again.push_back("--resume");
              return again;
            }())
                .code,
            0);
  EXPECT_EQ(headers_of(out_).size(), 1u);
  auto more = args;
  more[3] = "1..5";
  more.push_back("--resume");
  const ZunRun resumed = run_zun(more);
  ASSERT_EQ(resumed.code, 0) << resumed.err;
  EXPECT_EQ(headers_of(out_).size(), 2u);
  EXPECT_EQ(lines_of(out_).size(), 7u);
}

TEST_F(InstanceSet, SolverVersionsAndContenderInputAreChecked) {
  struct Case {
    std::vector<std::string> more;
    std::string error;
  };
  const Case cases[] = {
      {{"--solver-version", "other=1.0"},
       "--solver-version 'other=1.0': give NAME=TEXT for a contender of --solver"},
      {{"--solver-version", "vorant=1.0"},
       "--solver-version 'vorant=1.0': give NAME=TEXT for a contender of --solver"},
      {{"--solver-version", "c="}, "--solver-version c: the version is a line of 1 to 200 bytes"},
      {{"--solver-version", "c=1", "--solver-version", "c=2"}, "--solver-version c is given twice"},
      {{"--contender-input", "zip"}, "--contender-input zip: give file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{
        "bench",    root_ + "/sat.cnf", "--seeds",  "1",
        "--solver", "vorant",           "--solver", "c=" + fake + " unsat"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const ZunRun run = run_zun(args);
    EXPECT_EQ(run.code, 2) << c.error;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
}

// --contender-input plain: a contender that reads plain DIMACS alone is handed a copy of what zun
// read (here a file with SATLIB's '%' trailer); the copies are gone when the sweep ends.
TEST_F(InstanceSet, ContendersGetPlainCopiesThatAreRemovedAfter) {
  write("trailer.cnf", "c satlib\np cnf 3 2\n1 -2 0\n2 3 0\n%\n0\n\n");
  const std::string tmp = root_ + "/tmp";
  fs::create_directories(tmp);
  const auto sweep = [&](const std::string& input) {
    fs::remove(out_);
    const std::string command = "TMPDIR='" + tmp + "' exec " + std::string(ZUN_BINARY) + " bench " +
                                root_ + "/trailer.cnf " + root_ +
                                "/sat.cnf --seeds 1..2 --jobs 2 --out " + out_ +
                                " --solver 'p=" + fake + " plain {}' --contender-input " + input;
    return run_zun({"-c", command}, "/dev/null", "/bin/sh");
  };
  ZunRun run = sweep("file");
  ASSERT_EQ(run.code, 0) << run.err;
  std::map<std::string, std::string> outcomes;
  for (const json& line : lines_of(out_))
    outcomes[fs::path(line["instance"].get<std::string>()).filename()] = line["outcome"];
  EXPECT_EQ(outcomes["trailer.cnf"], "solver_error");
  EXPECT_EQ(outcomes["sat.cnf"], "unsolved");

  run = sweep("plain");
  ASSERT_EQ(run.code, 0) << run.err;
  for (const json& line : lines_of(out_)) {
    EXPECT_EQ(line["outcome"], "unsolved") << line.dump();
    // The record names the file zun read, not the copy.
    EXPECT_EQ(line["instance"].get<std::string>().rfind(root_, 0), 0u) << line.dump();
  }
  EXPECT_EQ(headers_of(out_).at(0)["sweep"]["contender_input"], "plain");
  EXPECT_TRUE(fs::is_empty(tmp)) << "a plain copy or its folder was left in " << tmp;
}
