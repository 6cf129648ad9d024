// What the subcommands share: the one-line error report, the plug-in they load and the challenge
// file they read.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "challenges/satisfiability/challenge.hpp"
#include "io/text_stream.hpp"
#include "runtime/plugin_library.hpp"

namespace CLI {
class App;
}

namespace zun::cli {

// "zun: MESSAGE" on standard error, one line; a usage error points to the command's --help.
void report_error(int code, const std::string& message);

// report_error with a formatted message; returns code.
template <class... Args> int fail(int code, fmt::format_string<Args...> format, Args&&... args) {
  report_error(code, fmt::format(format, std::forward<Args>(args)...));
  return code;
}

// "zun: warning: MESSAGE" on standard error: something zun goes ahead with but a user should see.
template <class... Args> void warn(fmt::format_string<Args...> format, Args&&... args) {
  fmt::print(stderr, "zun: warning: {}\n", fmt::format(format, std::forward<Args>(args)...));
}

// Makes handler the command's own: it runs once the command line is parsed and leaves its exit
// code in exit_code. Whatever it lets escape (a refused allocation above all) is reported on one
// line and ends the command with exit_system, and so does standard output that cannot be written
// (a full disk, /dev/full), whatever the handler returned.
void set_handler(CLI::App& command, int& exit_code, std::function<int()> handler);

struct LoadedPlugin {
  std::unique_ptr<host::PluginLibrary> library; // absent when it could not be loaded
  int exit_code = 0;                            // then: the code to end with (error reported)
};

// The plug-in is the bundled solver (libvorant.so and its build variants, by file name), whose
// search plan and hyperparameters zun knows; another plug-in is told in the plug-in contract's
// terms only.
bool is_bundled_solver(const std::string& path);

// The plug-in at path, or the default one (default_plugin_path).
LoadedPlugin load_plugin(const std::optional<std::string>& path);

// --max-input-bytes, for the commands that read a challenge or an assignment file.
std::string input_limit_help();
void add_input_limit_option(CLI::App& command, std::optional<std::string>& max_input_bytes);
// Its value; nothing, with error set, when it is no decimal integer (a usage error).
std::optional<host::InputLimits> read_input_limits(const std::optional<std::string>& text,
                                                   std::string& error);

// A challenge file: the JSON form of the Challenge record (first non-blank character '{'), which
// carries its seed, or DIMACS (plain or compressed; "-" is standard input), whose seed is *seed
// (all zero without one). A seed given with a JSON challenge is a usage error.
struct ChallengeFile {
  std::optional<satisfiability::Challenge> challenge;
  int exit_code = 0; // when absent: the code to end with
  std::string error; // and why
  bool json = false; // the JSON form, which carries its own seed
};
ChallengeFile read_challenge_file(const std::string& path, const satisfiability::Seed* seed,
                                  const host::InputLimits& limits);

// The generated instance of a seed and a difficulty that parse_difficulty accepted; nothing, with
// error set, when the generator throws (a refused allocation above all) rather than ending the
// process.
std::optional<satisfiability::Challenge>
generate_challenge(const satisfiability::Seed& seed, const satisfiability::Difficulty& difficulty,
                   std::string& error);

} // namespace zun::cli
