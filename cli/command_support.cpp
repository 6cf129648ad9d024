#include "cli/command_support.hpp"

#include <exception>
#include <limits>
#include <new>

#include "cli/exit_codes.hpp"
#include "cli/plugin_location.hpp"
#include "io/challenge_file.hpp"

namespace zun::cli {

using satisfiability::Challenge;
using satisfiability::Seed;

ChallengeFile read_challenge_file(const std::string& path, const Seed* seed) {
  host::ChallengeRead read = host::read_challenge_file(path);
  if (read.json && seed != nullptr)
    return {std::nullopt, exit_usage,
            fmt::format("{} is a JSON challenge with its own seed; drop --seed",
                        path == "-" ? "<stdin>" : path)};
  if (!read.challenge)
    return {std::nullopt, exit_bad_input, std::move(read.error)};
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
