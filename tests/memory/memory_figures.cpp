// Prints the plug-in's three memory counters after solving generated challenges, as a host sees
// them: memory_figures PLUGIN VARIABLES PER_THOUSAND [HYPERPARAMETER_TEXT]
// (seed: 32 zero bytes). Not a test: the figures it prints are measurements.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "challenges/satisfiability/challenge.hpp"
#include "runtime/abi_challenge.hpp"
#include "runtime/plugin_call.hpp"
#include "runtime/plugin_library.hpp"

namespace {

// Parses the whole text as base 10 or ends the process with status 2, so callers use the result
// unchecked. Text without digits leaves end at its start, and "12x" leaves it on the x; both are
// refused, as is zero.
std::uint64_t parse_count(const char* text, const char* what) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || value == 0) {
    std::fprintf(stderr, "memory_figures: %s must be a positive integer, not '%s'\n", what, text);
    std::exit(2);
  }
  return value;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: memory_figures PLUGIN VARIABLES PER_THOUSAND [HYPERPARAMETERS]\n");
    return 2;
  }
  zun::Result<std::unique_ptr<zun::host::PluginLibrary>> loaded =
      zun::host::PluginLibrary::open(argv[1]);
  if (!loaded) {
    std::fprintf(stderr, "memory_figures: %s\n", loaded.failure().message.c_str());
    return 2;
  }
  // The first dereference reaches the unique_ptr and the second the library, so loaded has to
  // outlive this reference.
  const zun::host::PluginLibrary& plugin = **loaded;
  *plugin.fuel_remaining = INT64_MAX;

  zun::satisfiability::Difficulty difficulty;
  difficulty.num_variables = parse_count(argv[2], "VARIABLES");
  difficulty.clauses_per_thousand_variables =
      static_cast<std::uint32_t>(parse_count(argv[3], "PER_THOUSAND"));
  const auto challenge = zun::satisfiability::Challenge::generate_instance({}, difficulty);
  const zun::host::AbiChallenge abi(challenge);

  // No fifth argument means no text at all, which the plug-in treats differently from an empty
  // text.
  std::optional<std::string> text;
  if (argc == 5)
    text = argv[4];
  int saves = 0;
  const zun::host::CallEnd end = zun::host::call_plugin(
      plugin, abi.view(),
      [&saves](const zun_solution*) -> zun_error* {
        // The null return accepts the save, so solving goes on; the solution itself is not looked
        // at.
        ++saves;
        return nullptr;
      },
      text);
  const std::string outcome = end.error.value_or("ok");
  // Read after call_plugin has returned, when an error value is no longer held. A text makes
  // current end lower by its size, since the plug-in releases a block it never counted as
  // obtained: from zero, "{}" leaves -2.
  const zun::host::MeterReading meters = plugin.read_meters();

  const std::uint64_t num_clauses = abi.view().num_clauses;
  // A double keeps the fraction in the ratios below: 1000 bytes over 300 clauses prints 3.33.
  const double clauses = static_cast<double>(num_clauses);
  std::printf("variables %" PRIu64 " clauses %" PRIu64 " saves %d result %s seconds %.2f\n",
              abi.view().num_variables, num_clauses, saves, outcome.c_str(), end.seconds);
  std::printf("__curr_memory_usage %" PRId64 "\n__total_memory_usage %" PRId64
              "\n__max_memory_usage %" PRId64 "\n",
              meters.current, meters.total, meters.max);
  std::printf("peak bytes per clause %.2f, total bytes per clause %.2f\n",
              static_cast<double>(meters.max) / clauses,
              static_cast<double>(meters.total) / clauses);
  // A call that ended in an error also gets here; only the printed result field tells.
  return 0;
}
