// Prints the plug-in's three memory counters after solving generated challenges, as a host sees
// them: memory_figures PLUGIN VARIABLES PER_THOUSAND [HYPERPARAMETER_TEXT]
// (seed: 32 zero bytes). Not a test: the figures it prints are measurements.
#include <dlfcn.h>

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "challenges/satisfiability/challenge.hpp"
#include "zun/plugin.h"

namespace {

std::int64_t* counter(void* handle, const char* name) {
  auto* address = static_cast<std::int64_t*>(dlsym(handle, name));
  if (address == nullptr) {
    std::fprintf(stderr, "memory_figures: the plug-in lacks %s\n", name);
    std::exit(2);
  }
  return address;
}

struct Saves {
  int calls = 0;
  static zun_error* save(void* context, const zun_solution*) {
    ++static_cast<Saves*>(context)->calls;
    return nullptr;
  }
};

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
  void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "memory_figures: %s\n", dlerror());
    return 2;
  }
  auto solve = reinterpret_cast<decltype(&entry_point)>(dlsym(handle, "entry_point"));
  if (solve == nullptr) {
    std::fprintf(stderr, "memory_figures: the plug-in lacks entry_point\n");
    return 2;
  }
  *counter(handle, "__fuel_remaining") = INT64_MAX;
  const std::int64_t* current = counter(handle, "__curr_memory_usage");
  const std::int64_t* total = counter(handle, "__total_memory_usage");
  const std::int64_t* high_water = counter(handle, "__max_memory_usage");

  zun::satisfiability::Difficulty difficulty;
  difficulty.num_variables = parse_count(argv[2], "VARIABLES");
  difficulty.clauses_per_thousand_variables =
      static_cast<std::uint32_t>(parse_count(argv[3], "PER_THOUSAND"));
  const auto challenge = zun::satisfiability::Challenge::generate_instance({}, difficulty);
  std::vector<zun_clause> records;
  records.reserve(challenge.clauses.size());
  for (const auto& clause : challenge.clauses)
    records.push_back({clause.data(), clause.size()});
  zun_challenge host{};
  host.num_variables = challenge.num_variables;
  host.clauses = records.data();
  host.num_clauses = records.size();

  char* text = nullptr;
  std::size_t text_size = 0;
  if (argc == 5) {
    text_size = std::strlen(argv[4]);
    text = static_cast<char*>(std::malloc(text_size));
    std::memcpy(text, argv[4], text_size);
  }
  Saves saves;
  const zun_save_callback callback{&Saves::save, &saves};
  const auto start = std::chrono::steady_clock::now();
  zun_error* error = solve(&host, &callback, text, text_size);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string outcome = error == nullptr ? "ok" : error->message;
  if (error != nullptr)
    error->release(error);

  const double clauses = static_cast<double>(records.size());
  std::printf("variables %" PRIu64 " clauses %zu saves %d result %s seconds %.2f\n",
              host.num_variables, records.size(), saves.calls, outcome.c_str(), seconds);
  std::printf("__curr_memory_usage %" PRId64 "\n__total_memory_usage %" PRId64
              "\n__max_memory_usage %" PRId64 "\n",
              *current, *total, *high_water);
  std::printf("peak bytes per clause %.2f, total bytes per clause %.2f\n",
              static_cast<double>(*high_water) / clauses, static_cast<double>(*total) / clauses);
  return 0;
}
