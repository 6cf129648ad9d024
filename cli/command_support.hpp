// What the subcommands share: the edge where a failure becomes its one-line report and exit
// status, the plug-in they load and the challenge file they read.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "challenges/satisfiability/challenge.hpp"
#include "io/challenge_file.hpp"
#include "io/result.hpp"
#include "io/text_stream.hpp"
#include "runtime/plugin_library.hpp"

namespace CLI {
class App;
}

namespace zun::cli {

// "zun: MESSAGE" on standard error, one line; a usage error points to the command's --help.
// Returns the failure's exit status.
int report_error(const Failure& failure);

// "zun: warning: MESSAGE" on standard error: something zun goes ahead with but a user should see.
template <class... Args> void warn(fmt::format_string<Args...> format, Args&&... args) {
  fmt::print(stderr, "zun: warning: {}\n", fmt::format(format, std::forward<Args>(args)...));
}

// Makes handler the command's own: it runs once the command line is parsed and leaves its exit
// code in exit_code: the status it returns, or its failure's, reported here (report_error), the
// one place a command's failure is printed. Whatever it lets escape (a refused allocation above
// all) is reported on one line and ends the command with exit_system, and so does standard output
// that cannot be written (a full disk, /dev/full), whatever the handler returned.
void set_handler(CLI::App& command, int& exit_code, std::function<Result<int>()> handler);

// The plug-in is the bundled solver (libvorant.so and its build variants, by file name), whose
// search plan and hyperparameters zun knows; another plug-in is told in the plug-in contract's
// terms only.
bool is_bundled_solver(const std::string& path);

// The plug-in at path, or the default one (default_plugin_path); a failure (the plug-in
// unloadable) says why there is none.
Result<std::unique_ptr<host::PluginLibrary>> load_plugin(const std::optional<std::string>& path);

// --max-input-bytes, for the commands that read a challenge or an assignment file.
std::string input_limit_help();
void add_input_limit_option(CLI::App& command, std::optional<std::string>& max_input_bytes);
// Its value; a usage failure when it is no decimal integer.
Result<host::InputLimits> read_input_limits(const std::optional<std::string>& text);

// A challenge file: the JSON form of the Challenge record (first non-blank character '{'), which
// carries its seed, or DIMACS (plain or compressed; "-" is standard input), whose seed is *seed
// (all zero without one). A seed given with a JSON challenge is a usage failure; a file that
// cannot be read fails as host::read_challenge_file says.
Result<host::ChallengeRead> read_challenge_file(const std::string& path,
                                                const satisfiability::Seed* seed,
                                                const host::InputLimits& limits);

} // namespace zun::cli
