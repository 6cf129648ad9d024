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

void report_error(int code, const std::string& message) {
  if (code == exit_usage)
    fmt::print(stderr, "zun: {}; see {} --help\n", message, running_command);
  else
    fmt::print(stderr, "zun: {}\n", message);
}

void set_handler(CLI::App& command, int& exit_code, std::function<int()> handler) {
  command.callback([&command, &exit_code, handler = std::move(handler)] {
    running_command = "zun " + command.get_name();
    try {
      exit_code = handler();
    } catch (const std::bad_alloc&) {
      exit_code = fail(exit_system, "not enough memory");
    } catch (const std::exception& fault) {
      exit_code = fail(exit_system, "{}", fault.what());
    }
    std::fflush(stdout);
    if (std::ferror(stdout))
      exit_code = fail(exit_system, "cannot write to standard output");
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

std::optional<host::InputLimits> read_input_limits(const std::optional<std::string>& text,
                                                   std::string& error) {
  host::InputLimits limits;
  if (!text)
    return limits;
  const auto bytes = parse_unsigned("--max-input-bytes", *text, UINT64_MAX, error);
  if (!bytes)
    return std::nullopt;
  limits.max_input_bytes = *bytes;
  return limits;
}

ChallengeFile read_challenge_file(const std::string& path, const Seed* seed,
                                  const host::InputLimits& limits) {
  Result<host::ChallengeRead> read = host::read_challenge_file(path, limits);
  if (!read) {
    Failure failed = std::move(read).failure();
    return {std::nullopt, failed.exit_status, std::move(failed.message)};
  }
  if (read->json && seed != nullptr)
    return {std::nullopt, exit_usage,
            fmt::format("{} is a JSON challenge with its own seed; drop --seed",
                        path == "-" ? "<stdin>" : path)};
  if (seed != nullptr)
    read->challenge.seed = *seed;
  return {std::move(read->challenge), 0, {}, read->json};
}

std::optional<Challenge> generate_challenge(const Seed& seed,
                                            const satisfiability::Difficulty& difficulty,
                                            std::string& error) {
  try {
    return Challenge::generate_instance(seed, difficulty);
  } catch (const std::bad_alloc&) {
    error = "not enough memory to generate the instance";
  } catch (const std::exception& fault) {
    error = fmt::format("cannot generate the instance: {}", fault.what());
  }
  return std::nullopt;
}

bool is_bundled_solver(const std::string& path) {
  return std::filesystem::path(path).filename().string().rfind("libvorant", 0) == 0;
}

LoadedPlugin load_plugin(const std::optional<std::string>& path) {
  std::string chosen;
  if (path) {
    chosen = *path;
  } else {
    std::string tried;
    const auto found = default_plugin_path(tried);
    if (!found)
      return {nullptr, fail(exit_plugin_unloadable,
                            "no plug-in found (looked for {}); name one "
                            "with --plugin",
                            tried)};
    chosen = *found;
  }
  Result<std::unique_ptr<host::PluginLibrary>> loaded = host::PluginLibrary::open(chosen);
  if (!loaded)
    return {nullptr, fail(loaded.failure().exit_status, "{}", loaded.failure().message)};
  return {*std::move(loaded), 0};
}

} // namespace zun::cli
