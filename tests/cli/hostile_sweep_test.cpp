// zun bench (and the commands around it) given what a hostile or careless user gives a sweep:
// FIFOs and sockets among the paths, folders it may not read, limits on processes, file sizes
// and address space, a missing temporary folder, a folder as a solver, a path that reads as an
// option. Each case is its input, its exit status and the one line it must say; every node is
// made by the test in its own folder. Cases about permissions run as an unprivileged user
// (setpriv) when the tests run as root, whom permissions do not stop.
#include <gtest/gtest.h>

#include "run_zun.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "compressed.hpp"
#include "io/sha256.hpp"

namespace {

namespace fs = std::filesystem;
using zun::testing::run_zun;
using zun::testing::slurp;
using zun::testing::ZunRun;

constexpr const char* formula = "p cnf 3 2\n1 -2 0\n2 3 0\n";

fs::path write_file(const fs::path& path, const std::string& bytes,
                    fs::perms mode = fs::perms(0644)) {
  std::ofstream(path, std::ios::binary) << bytes;
  fs::permissions(path, mode);
  return path;
}

std::vector<std::string> bench(std::vector<std::string> more) {
  std::vector<std::string> args{"bench", "--seeds", "1"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

struct SweepCase {
  const char* label;
  // Makes the input in folder and gives zun's arguments.
  std::function<std::vector<std::string>(const fs::path& folder)> arguments;
  int code;
  std::string err;                   // expected part of standard error's one line ("": none)
  std::vector<std::string> limits{}; // prlimit options
  bool unprivileged = false;         // run as a user permissions apply to
  std::vector<std::string> environment{};
  // What must hold afterwards, besides the line (may be empty).
  std::function<void(const fs::path& folder)> after{};
  bool in_folder = false; // run from folder, as a user in it would
};

void PrintTo(const SweepCase& c, std::ostream* out) {
  *out << c.label;
}

class HostileSweepTest : public ::testing::TestWithParam<SweepCase> {
protected:
  void SetUp() override {
    folder_ = fs::path(zun::testing::temp_path(std::string("sweep_") + GetParam().label));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::permissions(folder_, fs::perms(0755)); // open to the unprivileged user
  }
  void TearDown() override {
    for (const auto& entry : fs::recursive_directory_iterator(folder_))
      if (entry.is_directory() && !entry.is_symlink())
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(folder_);
  }
  fs::path folder_;
};

TEST_P(HostileSweepTest, EndsInOneClearLine) {
  const SweepCase& c = GetParam();
  // A sanitizer needs address space beyond the limit, and a process of its own at the exit.
  if (std::any_of(c.limits.begin(), c.limits.end(), [](const std::string& limit) {
        return limit.starts_with("--as") || limit.starts_with("--nproc");
      }))
    skip_in_sanitizer_builds();
  const std::vector<std::string> unprivileged = {"/usr/bin/setpriv", "--reuid=65534",
                                                 "--regid=65534", "--clear-groups"};
  if (c.unprivileged && geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0)
      GTEST_SKIP() << "no setpriv to drop root's privileges with";
    // A checkout in a folder only root may enter (mktemp -d makes one) leaves zun out of reach.
    std::vector<std::string> reach = unprivileged;
    reach.insert(reach.end(), {"/usr/bin/test", "-x", ZUN_BINARY});
    if (run_zun(reach, "/dev/null", "/usr/bin/env").code != 0)
      GTEST_SKIP() << "the unprivileged user cannot run " << ZUN_BINARY;
  }
  std::vector<std::string> args = c.environment;
  if (c.unprivileged && geteuid() == 0)
    args.insert(args.end(), unprivileged.begin(), unprivileged.end());
  if (!c.limits.empty()) {
    args.push_back("/usr/bin/prlimit");
    args.insert(args.end(), c.limits.begin(), c.limits.end());
  }
  if (c.in_folder)
    args.insert(args.end(), {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", folder_.string()});
  args.push_back(ZUN_BINARY);
  const std::vector<std::string> given = c.arguments(folder_);
  args.insert(args.end(), given.begin(), given.end());
  zun::testing::expect_one_clear_line(run_zun(args, "/dev/null", "/usr/bin/env"), c.code, c.err);
  if (c.after)
    c.after(folder_);
}

std::vector<std::string> a_fifo_named(const fs::path& folder, bool in_a_list) {
  const fs::path fifo = folder / "x.cnf";
  mkfifo(fifo.c_str(), 0644);
  if (!in_a_list)
    return bench({fifo.string()});
  return bench({"@" + write_file(folder / "list.txt", "x.cnf\n").string()});
}

// folder/set with a readable sub-folder and one no one may list.
fs::path set_with_a_locked_folder(const fs::path& folder) {
  fs::create_directories(folder / "set" / "ok");
  fs::create_directories(folder / "set" / "locked");
  write_file(folder / "set" / "ok" / "a.cnf", formula);
  write_file(folder / "set" / "locked" / "b.cnf", formula);
  for (const char* part : {"set", "set/ok"})
    fs::permissions(folder / part, fs::perms(0755));
  fs::permissions(folder / "set" / "locked", fs::perms::none);
  return folder / "set";
}

// A results file of a few runs, for the commands that read one.
fs::path some_results(const fs::path& folder) {
  const fs::path out = folder / "r.jsonl";
  run_zun({"bench", "--seeds", "1..20", "--variables", "20", "--clauses-per-thousand", "3000",
           "--out", out.string()});
  return out;
}

std::string gzip_of_many_clauses() { // 32 MB of text in some 31 kB
  std::string text = "p cnf 1 8000000\n";
  for (int i = 0; i < 8000000; ++i)
    text += "1 0\n";
  return zun::testing::gzip_bytes(text);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, HostileSweepTest,
    ::testing::Values(
        SweepCase{"fifo_path", [](const fs::path& f) { return a_fifo_named(f, false); }, 3,
                  "x.cnf: not a regular file (a FIFO); name formula files or folders of them"},
        SweepCase{"fifo_in_a_list", [](const fs::path& f) { return a_fifo_named(f, true); }, 3,
                  "x.cnf: not a regular file (a FIFO)"},
        SweepCase{"socket_path",
                  [](const fs::path& folder) {
                    const fs::path path = folder / "s.cnf";
                    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                    sockaddr_un address{};
                    address.sun_family = AF_UNIX;
                    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
                    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
                    close(fd);
                    return bench({path.string()});
                  },
                  3, "s.cnf: not a regular file (a socket)"},
        SweepCase{"unlistable_sub_folder",
                  [](const fs::path& folder) {
                    return bench({set_with_a_locked_folder(folder).string()});
                  },
                  3,
                  "/set/locked: Permission denied; make it readable",
                  {},
                  true},
        SweepCase{"list_line_under_a_locked_folder",
                  [](const fs::path& folder) {
                    set_with_a_locked_folder(folder);
                    return bench(
                        {"@" + write_file(folder / "set" / "list.txt", "locked/b.cnf\n").string()});
                  },
                  3,
                  "locked/b.cnf: cannot look at it: Permission denied",
                  {},
                  true},
        SweepCase{"process_limit",
                  [](const fs::path& folder) {
                    return std::vector<std::string>{"solve",
                                                    write_file(folder / "f.cnf", formula).string()};
                  },
                  6,
                  "the limit on processes of this user (ulimit -u, RLIMIT_NPROC) is 1; raise it",
                  {"--nproc=1"},
                  true},
        // Runners take case after case: one that kept a descriptor of each run would run out.
        SweepCase{
            "few_descriptors_over_many_runs",
            [](const fs::path& folder) {
              const fs::path says = write_file(folder / "unknown.sh",
                                               "#!/bin/sh\necho 's UNKNOWN'\n", fs::perms(0755));
              return std::vector<std::string>{"bench",
                                              "--seeds",
                                              "1..100",
                                              "--variables",
                                              "20",
                                              "--clauses-per-thousand",
                                              "3000",
                                              "--jobs",
                                              "2",
                                              "--solver",
                                              "vorant",
                                              "--solver",
                                              "says=" + says.string(),
                                              "--out",
                                              (folder / "r.jsonl").string()};
            },
            0,
            "",
            {"--nofile=40"},
            false,
            {},
            [](const fs::path& folder) {
              std::istringstream lines(slurp(folder / "r.jsonl"));
              std::map<std::string, std::size_t> runs; // by solver, each run answered
              for (std::string line; std::getline(lines, line);)
                if (const auto run = nlohmann::json::parse(line); run.contains("outcome")) {
                  ++runs[run["solver"].get<std::string>()];
                  EXPECT_TRUE(run["outcome"] == "solved" || run["outcome"] == "unsolved") << line;
                }
              EXPECT_EQ(runs, (std::map<std::string, std::size_t>{{"says", 100}, {"vorant", 100}}));
            }},
        SweepCase{"file_size_limit_on_the_results",
                  [](const fs::path& folder) {
                    return std::vector<std::string>{
                        "bench",       "--seeds", "1..20",
                        "--variables", "20",      "--clauses-per-thousand",
                        "3000",        "--out",   (folder / "r.jsonl").string()};
                  },
                  6,
                  "r.jsonl: cannot write: File too large",
                  {"--fsize=3000"},
                  false,
                  {},
                  [](const fs::path& folder) { // whole records only
                    const std::string kept = slurp(folder / "r.jsonl");
                    ASSERT_FALSE(kept.empty());
                    EXPECT_EQ(kept.back(), '\n');
                  }},
        SweepCase{"file_size_limit_on_a_report",
                  [](const fs::path& folder) {
                    return std::vector<std::string>{"report", some_results(folder).string(), "-o",
                                                    (folder / "page.html").string()};
                  },
                  6,
                  "page.html: File too large",
                  {"--fsize=2000"},
                  false,
                  {},
                  [](const fs::path& folder) { // no temporary page left beside it
                    for (const auto& entry : fs::directory_iterator(folder))
                      EXPECT_FALSE(entry.path().filename().string().starts_with("page.html"))
                          << entry.path();
                  }},
        SweepCase{"missing_temporary_folder",
                  [](const fs::path&) {
                    return bench({"--variables", "20", "--clauses-per-thousand", "3000", "--solver",
                                  "t=/bin/true"});
                  },
                  6,
                  "cannot make a temporary instance in /nonexistent/zun-tmp (TMPDIR): No such "
                  "file or directory; set TMPDIR",
                  {},
                  false,
                  {"TMPDIR=/nonexistent/zun-tmp"}},
        SweepCase{"a_folder_as_a_solver",
                  [](const fs::path& folder) {
                    return bench({write_file(folder / "f.cnf", formula).string(), "--solver",
                                  "d=" + folder.string()});
                  },
                  2, "(it is a folder, not an executable file)"},
        SweepCase{"formula_beyond_the_address_space",
                  [](const fs::path& folder) {
                    return std::vector<std::string>{
                        "solve", write_file(folder / "f.cnf.gz", gzip_of_many_clauses()).string()};
                  },
                  6,
                  "not enough memory",
                  {"--as=80000000"}},
        SweepCase{
            "a_path_that_reads_as_an_option",
            [](const fs::path& folder) {
              write_file(folder / "-rf.cnf", formula);
              write_file(folder / "args.sh",
                         "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"${0%/*}/args.txt\"\necho 's "
                         "UNKNOWN'\n",
                         fs::perms(0755));
              // Run from the folder, with the list naming the file as it stands there.
              write_file(folder / "list.txt", "-rf.cnf\n");
              return bench({"@list.txt", "--solver", "a=" + (folder / "args.sh").string()});
            },
            0,
            "",
            {},
            false,
            {},
            [](const fs::path& folder) { EXPECT_EQ(slurp(folder / "args.txt"), "./-rf.cnf\n"); },
            true}),
    [](const auto& info) { return std::string(info.param.label); });

// The run records of a results file (its sweep's header line left out).
std::vector<nlohmann::json> records_of(const fs::path& path) {
  std::vector<nlohmann::json> records;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (nlohmann::json record = nlohmann::json::parse(line); record.contains("solver"))
      records.push_back(std::move(record));
  return records;
}

// A contender that rewrites the file it is handed (an UNSAT formula made SAT): its own run is
// recorded as a file that changed under it, and every later run of the sweep, the plug-in's
// too, under the digest and counts of the bytes it read, never the old file's.
TEST(HostileSweep, RecordsNameTheBytesTheirRunRead) {
  const fs::path folder = zun::testing::temp_path("rewritten");
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string before = "p cnf 1 2\n1 0\n-1 0\n";
  const std::string after = "p cnf 2 1\n1 2 0\n";
  const fs::path file = write_file(folder / "f.cnf", before);
  write_file(folder / "rewrite.sh",
             "#!/bin/sh\nprintf '" + std::string("p cnf 2 1\\n1 2 0\\n") +
                 "' > \"$1\"\necho 's SATISFIABLE'\necho 'v 1 2 0'\n",
             fs::perms(0755));
  const fs::path out = folder / "r.jsonl";
  // One job: the cases go in order, the contender's first (solvers in the order given).
  const ZunRun result =
      run_zun({"bench", "--seeds", "1..2", file.string(), "--jobs", "1", "--solver",
               "rw=" + (folder / "rewrite.sh").string() + " {} {seed}", "--solver", "vorant",
               "--out", out.string()});
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_NE(result.err.find("f.cnf changed during the sweep"), std::string::npos) << result.err;
  const std::vector<nlohmann::json> records = records_of(out);
  ASSERT_EQ(records.size(), 4u);
  const std::string old_sha = zun::host::sha256_hex(before);
  const std::string new_sha = zun::host::sha256_hex(after);
  // rw seed 1 read the old file and rewrote it; everything after read the new one.
  EXPECT_EQ(records[0]["solver"], "rw");
  EXPECT_EQ(records[0]["outcome"], "invalid_input");
  EXPECT_NE(records[0]["error"].get<std::string>().find("changed while the contender ran"),
            std::string::npos)
      << records[0];
  EXPECT_EQ(records[0]["instance_sha256"], old_sha);
  for (std::size_t i = 1; i < records.size(); ++i) {
    EXPECT_EQ(records[i]["instance_sha256"], new_sha) << records[i];
    EXPECT_EQ(records[i]["num_variables"], 2) << records[i];
    EXPECT_EQ(records[i]["num_clauses"], 1) << records[i];
  }
  fs::remove_all(folder);
}

// The same contender given plain copies: it rewrites the copy, not the file, so every record
// names the file's own bytes; its first run is refused as a copy changed while it ran, the second
// as a copy no longer holding the formula zun made it from, which is not handed over again.
TEST(HostileSweep, ARewrittenPlainCopyIsNotHandedOver) {
  const fs::path folder = zun::testing::temp_path("rewritten_copy");
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string formula_text = "p cnf 1 2\n1 0\n-1 0\n";
  const fs::path file = write_file(folder / "f.cnf", formula_text);
  write_file(folder / "rewrite.sh",
             "#!/bin/sh\nprintf 'p cnf 2 1\\n1 2 0\\n' > \"$1\"\necho 's SATISFIABLE'\necho 'v "
             "1 2 0'\n",
             fs::perms(0755));
  const fs::path out = folder / "r.jsonl";
  const ZunRun result = run_zun(
      {"bench", "--seeds", "1..2", file.string(), "--jobs", "1", "--contender-input", "plain",
       "--solver", "rw=" + (folder / "rewrite.sh").string() + " {} {seed}", "--out", out.string()});
  EXPECT_EQ(result.code, 0) << result.err;
  const std::vector<nlohmann::json> records = records_of(out);
  ASSERT_EQ(records.size(), 2u);
  const char* whens[] = {"changed while the contender ran", "changed since zun made it"};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(records[i]["outcome"], "invalid_input") << records[i];
    EXPECT_NE(records[i]["error"].get<std::string>().find(whens[i]), std::string::npos)
        << records[i];
    EXPECT_EQ(records[i]["instance_sha256"], zun::host::sha256_hex(formula_text)) << records[i];
  }
  EXPECT_EQ(zun::testing::slurp(file), formula_text);
  fs::remove_all(folder);
}

} // namespace
