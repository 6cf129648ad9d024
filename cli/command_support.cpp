/*
 * Turns what a subcommand's handler returns or throws into at most a short report and an exit
 * status, and holds the loading and reading steps that handlers share. set_handler wraps the
 * handler in a CLI11 callback, which first records the subcommand's name in running_command and
 * then runs it. report_error reads that name, so it must be set before a usage failure is
 * reported. The helpers below it print nothing themselves: they hand their failures back as a
 * Result, which the handler passes up to the callback.
 */
#include "cli/command_support.hpp"

#include <exception>
#include <filesystem>
#include <limits>
#include <new>

#include <CLI/CLI.hpp>

#include "cli/arguments.hpp"
#include "cli/plugin_location.hpp"
#include "io/challenge_file.hpp"
#include "io/exit_codes.hpp"

namespace zun::cli {

using satisfiability::Challenge;
using satisfiability::Seed;

namespace {

// "zun SUBCOMMAND" while a handler runs, for the pointer to its --help.
std::string running_command = "zun";

} // namespace

// A usage failure inside zun check ends with "see zun check --help"; before a callback has run,
// the name is still plain "zun".
int report_error(const Failure& failure) {
  if (failure.exit_status == exit_usage)
    fmt::print(stderr, "zun: {}; see {} --help\n", failure.message, running_command);
  else
    fmt::print(stderr, "zun: {}\n", failure.message);
  return failure.exit_status;
}

// The callback holds command and exit_code by reference, so both must outlive the parse; the
// handler is moved in and owned by it.
void set_handler(CLI::App& command, int& exit_code, std::function<Result<int>()> handler) {
  command.callback([&command, &exit_code, handler = std::move(handler)] {
    running_command = "zun " + command.get_name();
    // std::bad_alloc derives from std::exception, so its clause has to come first to give the
    // plainer message.
    try {
      const Result<int> ended = handler();
      exit_code = ended ? *ended : report_error(ended.failure());
    } catch (const std::bad_alloc&) {
      exit_code = report_error({exit_system, "not enough memory"});
    } catch (const std::exception& fault) {
      exit_code = report_error({exit_system, fault.what()});
    }
    // Runs after success and failure alike, and an output error replaces the exit code set above.
    std::fflush(stdout);
    if (std::ferror(stdout))
      exit_code = report_error({exit_system, "cannot write to standard output"});
  });
}

std::string input_limit_help() {
  return fmt::format("The longest text read from a file, after decompression (default {}, 8 GiB); "
                     "a longer one is refused",
                     host::default_max_input_bytes);
}

void add_input_limit_option(CLI::App& command, std::optional<std::string>& max_input_bytes) {
  command.add_option("--max-input-bytes", max_input_bytes, input_limit_help());
}

// Without the option the defaults of InputLimits stand. The only upper bound asked for is that of
// 64 bits.
Result<host::InputLimits> read_input_limits(const std::optional<std::string>& text) {
  host::InputLimits limits;
  if (!text)
    return limits;
  const Result<std::uint64_t> bytes = parse_unsigned("--max-input-bytes", *text, UINT64_MAX);
  if (!bytes)
    return bytes.failure();
  limits.max_input_bytes = *bytes;
  return limits;
}

Result<host::ChallengeRead> read_challenge_file(const std::string& path, const Seed* seed,
                                                const host::InputLimits& limits) {
  Result<host::ChallengeRead> read = host::read_challenge_file(path, limits);
  if (!read)
    return read;
  // Whether the file is JSON is known only from its content, so the seed can be refused only after
  // reading.
  if (read->json && seed != nullptr)
    return failure(exit_usage, "{} is a JSON challenge with its own seed; drop --seed",
                   path == "-" ? "<stdin>" : path);
  if (seed != nullptr)
    read->challenge.seed = *seed;
  return read;
}

// Looks at the file name alone: /opt/libvorant-x.so matches, /opt/libvorant/other.so does not.
// rfind from position 0 tests just the prefix.
bool is_bundled_solver(const std::string& path) {
  return std::filesystem::path(path).filename().string().rfind("libvorant", 0) == 0;
}

// A path given by the user is final: when it cannot be opened, that failure is returned and the
// default is not tried.
Result<std::unique_ptr<host::PluginLibrary>> load_plugin(const std::optional<std::string>& path) {
  std::string chosen;
  if (path) {
    chosen = *path;
  } else {
    std::string tried;
    const auto found = default_plugin_path(tried);
    if (!found)
      return failure(exit_plugin_unloadable,
                     "no plug-in found (looked for {}); name one with --plugin", tried);
    chosen = *found;
  }
  return host::PluginLibrary::open(chosen);
}

} // namespace zun::cli
