// What the subcommands share: the one-line error report and the plug-in they load.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "challenges/satisfiability/challenge.hpp"
#include "runtime/plugin_library.hpp"

namespace zun::cli {

// "zun: MESSAGE" on standard error; returns code.
template <class... Args> int fail(int code, fmt::format_string<Args...> format, Args&&... args) {
  fmt::print(stderr, "zun: {}\n", fmt::format(format, std::forward<Args>(args)...));
  return code;
}

struct LoadedPlugin {
  std::unique_ptr<host::PluginLibrary> library; // absent when it could not be loaded
  int exit_code = 0;                            // then: the code to end with (error reported)
};

// The plug-in at path, or the default one (default_plugin_path).
LoadedPlugin load_plugin(const std::optional<std::string>& path);

// A challenge file: the JSON form of the Challenge record (first non-blank character '{'), which
// carries its seed, or DIMACS (plain, gzip or xz; "-" is standard input), whose seed is *seed
// (all zero without one). A seed given with a JSON challenge is a usage error.
struct ChallengeFile {
  std::optional<satisfiability::Challenge> challenge;
  int exit_code = 0; // when absent: the code to end with
  std::string error; // and why
};
ChallengeFile read_challenge_file(const std::string& path, const satisfiability::Seed* seed);

} // namespace zun::cli
