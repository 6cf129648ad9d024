#include "cli/command_support.hpp"

#include <exception>
#include <filesystem>
#include <limits>
#include <new>

#include <CLI/CLI.hpp>

#include "challenges/satisfiability/text_forms.hpp"
#include "cli/exit_codes.hpp"
#include "cli/plugin_location.hpp"
#include "io/dimacs.hpp"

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

ChallengeFile read_challenge_file(const std::string& path, const Seed* seed) {
  host::TextResult file = host::read_text_file(path);
  if (!file.text)
    return {std::nullopt, exit_bad_input, file.error};
  const std::string name = path == "-" ? "<stdin>" : path;
  const std::size_t first = file.text->find_first_not_of(" \t\r\n");
  if (first != std::string::npos && (*file.text)[first] == '{') {
    // The JSON form of the Challenge record (zun generate --format json) carries its seed.
    if (seed != nullptr)
      return {std::nullopt, exit_usage,
              fmt::format("{} is a JSON challenge with its own seed; drop --seed", name)};
    satisfiability::ReadResult<Challenge> read = satisfiability::read_challenge(*file.text);
    if (!read)
      return {std::nullopt, exit_bad_input, fmt::format("{}: {}", name, read.error)};
    // As for DIMACS: variables no literal can name would only make every save enormous.
    constexpr std::uint64_t max_variables = std::numeric_limits<satisfiability::Literal>::max();
    if (read.value->num_variables > max_variables)
      return {std::nullopt, exit_bad_input,
              fmt::format("{}: num_variables {} is above {}, the largest variable a 32-bit "
                          "literal can name",
                          name, read.value->num_variables, max_variables)};
    return {std::move(read.value), 0, {}};
  }
  host::DimacsResult read = host::parse_dimacs(*file.text, name);
  if (!read.challenge)
    return {std::nullopt, exit_bad_input, read.error};
  if (seed != nullptr)
    read.challenge->seed = *seed;
  return {std::move(read.challenge), 0, {}};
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
  host::LoadResult loaded = host::PluginLibrary::open(chosen);
  if (!loaded.plugin)
    return {nullptr, fail(exit_plugin_unloadable, "{}", loaded.error)};
  return {std::move(loaded.plugin), 0};
}

} // namespace zun::cli
