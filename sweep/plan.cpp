#include "sweep/plan.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include <fmt/format.h>

namespace zun::host {

namespace {

namespace fs = std::filesystem;

constexpr const char* formula_suffixes[] = {".cnf", ".dimacs"};
constexpr const char* compression_suffixes[] = {"", ".gz", ".xz", ".bz2", ".zst"};

// The match is case-sensitive and applies to folder walks only; a file named outright is taken
// whatever its suffix.
bool formula_name(const std::string& name) {
  for (const char* formula : formula_suffixes)
    for (const char* compression : compression_suffixes)
      if (name.ends_with(std::string(formula) + compression))
        return true;
  return false;
}

// Symbolic links are not resolved, so two links to one file count as two files.
fs::path absolute_path(const fs::path& path) {
  std::error_code ignored;
  return fs::absolute(path, ignored).lexically_normal();
}

// The folders both paths lie in.
fs::path common_folder(const fs::path& a, const fs::path& b) {
  // Whole components are compared, so /data/ab and /data/a share /data and not /data/a.
  fs::path common;
  for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end() && *i == *j; ++i, ++j)
    common /= *i;
  return common;
}

// A given path and the folder its files' families are measured from.
struct Named {
  fs::path path;
  fs::path root;
};

// The paths a list file names, appended to named.
Result<void> expand_list(const fs::path& list, std::vector<Named>& named) {
  errno = 0;
  std::ifstream in(list);
  if (!in)
    return failure(exit_bad_input, "@{}: cannot read the list of instances: {}", list.string(),
                   std::strerror(errno != 0 ? errno : EIO));
  const fs::path folder = list.parent_path();
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#')
      continue;
    fs::path path(line.substr(start));
    if (path.is_relative() && !folder.empty())
      path = folder / path;
    named.push_back({path, {}});
  }
  if (in.bad())
    return failure(exit_bad_input, "@{}: cannot read the list of instances", list.string());
  return {};
}

// What a path names, when it is neither a folder nor a regular file (which a sweep would wait
// on, or read without end).
const char* special_kind(const fs::file_status& status) {
  switch (status.type()) {
  case fs::file_type::fifo:
    return "a FIFO";
  case fs::file_type::socket:
    return "a socket";
  case fs::file_type::character:
    return "a character device";
  case fs::file_type::block:
    return "a block device";
  default:
    return nullptr;
  }
}

// The status of a named path that a sweep can read: a folder or a regular file (links followed);
// else a failure says what it is and what to do.
Result<fs::file_status> check_named(const fs::path& path) {
  std::error_code unseen;
  const fs::file_status status = fs::status(path, unseen);
  if (unseen && unseen != std::errc::no_such_file_or_directory)
    return failure(exit_bad_input,
                   "{}: cannot look at it: {}; make its folders searchable (chmod +x) or leave it "
                   "out",
                   path.string(), unseen.message());
  if (!fs::exists(status))
    return failure(exit_bad_input, "{}: no such file or folder", path.string());
  if (const char* kind = special_kind(status))
    return failure(exit_bad_input,
                   "{}: not a regular file ({}); name formula files or folders of them",
                   path.string(), kind);
  return status;
}

// The formula files under folder, at any depth (links to files followed, links to folders not).
// They are appended to found; a failure names the folder when one of them cannot be listed.
Result<void> walk_folder(const fs::path& folder, std::vector<fs::path>& found) {
  std::vector<fs::path> folders;
  std::error_code unlisted;
  for (fs::directory_iterator entry(folder, unlisted), end; !unlisted && entry != end;
       entry.increment(unlisted)) {
    std::error_code ignored;
    if (entry->is_directory(ignored) && !entry->is_symlink(ignored))
      folders.push_back(entry->path());
    else if (entry->is_regular_file(ignored) && formula_name(entry->path().filename().string()))
      found.push_back(entry->path());
  }
  if (unlisted)
    return failure(exit_bad_input,
                   "cannot list {}: {}; make it readable (chmod +rx) or name the files to sweep "
                   "without it",
                   folder.string(), unlisted.message());
  for (const fs::path& inner : folders)
    if (Result<void> walked = walk_folder(inner, found); !walked)
      return walked;
  return {};
}

} // namespace

std::optional<std::uint64_t> plan_cases(const SweepPlan& plan) {
  // 128 bits keep an overflow visible to the check below. Seeds 0 to 9, 3 instances and 2 solvers
  // give 10 * 3 * 2 = 60. A reversed seed range wraps here but is refused before the product is
  // used.
  const unsigned __int128 cases =
      (static_cast<unsigned __int128>(plan.last_seed - plan.first_seed) + 1) * plan.instances() *
      plan.solvers.size();
  if (plan.last_seed < plan.first_seed || cases > UINT64_MAX)
    return std::nullopt;
  return static_cast<std::uint64_t>(cases);
}

satisfiability::Seed decimal_seed(std::uint64_t k) {
  satisfiability::Seed seed{};
  // The lowest byte comes first: k = 258 gives the bytes 2 and 1, then zeros.
  for (int i = 0; i < 8; ++i)
    seed[i] = static_cast<std::uint8_t>(k >> (8 * i));
  return seed;
}

SweepCase case_at(const SweepPlan& plan, std::uint64_t number) {
  const std::uint64_t solvers = plan.solvers.size();
  // The seed count may be 2^64 (the whole range): then no instance has a second block of seeds.
  const unsigned __int128 seeds =
      static_cast<unsigned __int128>(plan.last_seed - plan.first_seed) + 1;
  // Needs at least one solver and a number below plan_cases. With 2 solvers, seeds 5 to 7 and
  // number 11, run is 5, the solver 1, the instance 5 / 3 = 1 and the seed 5 + 5 % 3 = 7.
  const std::uint64_t run = number / solvers; // of the solver's runs, in instance-seed order
  SweepCase sweep_case;
  sweep_case.number = number;
  sweep_case.solver = number % solvers;
  const auto instance = static_cast<std::uint64_t>(run / seeds);
  sweep_case.decimal_seed = plan.first_seed + static_cast<std::uint64_t>(run % seeds);
  sweep_case.seed = decimal_seed(sweep_case.decimal_seed);
  if (instance < plan.difficulties.size())
    sweep_case.difficulty = plan.difficulties[instance];
  else
    sweep_case.file = instance - plan.difficulties.size();
  return sweep_case;
}

std::uint64_t case_number(const SweepPlan& plan, std::uint64_t instance, std::uint64_t s,
                          std::uint64_t solver) {
  // The inverse of case_at: with 3 seeds and 2 solvers, instance 1, s 2 and solver 1 give (1 * 3 +
  // 2) * 2 + 1 = 11.
  const unsigned __int128 seeds =
      static_cast<unsigned __int128>(plan.last_seed - plan.first_seed) + 1;
  return static_cast<std::uint64_t>((instance * seeds + s) * plan.solvers.size() + solver);
}

std::uint64_t shard_cases(std::uint64_t total, const Shard& shard) {
  // The first total % count shards take one case more: 10 cases in 4 shards give 3, 3, 2 and 2.
  // count must not be 0.
  return total / shard.count + (shard.index < total % shard.count ? 1 : 0);
}

Result<std::vector<InstanceFile>> list_instances(const std::vector<std::string>& paths,
                                                 std::optional<unsigned> family_depth) {
  std::vector<Named> named;
  for (const std::string& text : paths) {
    if (text.starts_with("@")) {
      if (Result<void> expanded = expand_list(text.substr(1), named); !expanded)
        return std::move(expanded).failure();
    } else {
      named.push_back({text, {}});
    }
  }
  // Each path's root: a folder is its own, a file's is its folder.
  std::optional<fs::path> root;
  for (Named& item : named) {
    const Result<fs::file_status> status = check_named(item.path);
    if (!status)
      return status.failure();
    const fs::path absolute = absolute_path(item.path);
    item.root = fs::is_directory(*status) ? absolute : absolute.parent_path();
    root = root ? common_folder(*root, item.root) : item.root;
  }

  std::vector<InstanceFile> files;
  std::set<fs::path> seen;
  auto add = [&](const fs::path& path) {
    const fs::path absolute = absolute_path(path);
    if (!seen.insert(absolute).second)
      return;
    fs::path family = absolute.parent_path().lexically_relative(*root);
    if (family.empty())
      family = ".";
    if (family_depth) {
      fs::path cut;
      unsigned depth = 0;
      for (const fs::path& part : family)
        if (depth++ < *family_depth)
          cut /= part;
      family = *family_depth == 0 || cut.empty() ? fs::path(".") : cut;
    }
    files.push_back({path.string(), family.string()});
  };
  for (const Named& item : named) {
    std::error_code failure;
    if (!fs::is_directory(item.path, failure)) {
      add(item.path);
      continue;
    }
    std::vector<fs::path> found;
    if (Result<void> walked = walk_folder(item.path, found); !walked)
      return std::move(walked).failure();
    std::sort(found.begin(), found.end());
    for (const fs::path& path : found)
      add(path);
  }
  return files;
}

} // namespace zun::host
