#include "sweep/sweep_header.hpp"

#include <unistd.h>

#include <ctime>
#include <fstream>

#include <nlohmann/json.hpp>

namespace zun::results {

namespace {

using Json = nlohmann::ordered_json;

template <class T> Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

std::optional<std::string> text_of(const nlohmann::json& object, const char* key,
                                   std::string& problem) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null())
    return std::nullopt;
  if (!found->is_string() || found->get_ref<const std::string&>().size() > max_header_text_bytes) {
    problem = std::string("the sweep header's \"") + key + "\" is not a text of at most " +
              std::to_string(max_header_text_bytes) + " bytes";
    return std::nullopt;
  }
  return found->get<std::string>();
}

std::optional<std::uint64_t> count_of(const nlohmann::json& object, const char* key,
                                      std::string& problem) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null())
    return std::nullopt;
  if (!found->is_number_unsigned()) {
    problem = std::string("the sweep header's \"") + key + "\" is not a count";
    return std::nullopt;
  }
  return found->get<std::uint64_t>();
}

} // namespace

Machine this_machine() {
  Machine machine;
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; !machine.cpu_model && std::getline(cpuinfo, line);)
    if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos)
      machine.cpu_model = line.substr(line.find_first_not_of(" \t", line.find(':') + 1));
  if (const long cores = ::sysconf(_SC_NPROCESSORS_ONLN); cores > 0)
    machine.cores = std::uint64_t(cores);
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kibibytes = 0;
  while (meminfo >> key >> kibibytes)
    if (key == "MemTotal:") {
      machine.memory_bytes = kibibytes * 1024;
      break;
    } else {
      meminfo.ignore(1 << 20, '\n');
    }
  return machine;
}

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  char text[32];
  if (::gmtime_r(&now, &utc) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
    return "";
  return text;
}

std::string header_line(const SweepHeader& header) {
  Json solvers = Json::array();
  for (const SolverInfo& solver : header.solvers)
    solvers.push_back({{"name", solver.name},
                       {"command", or_null(solver.command)},
                       {"version", or_null(solver.version)}});
  Json sweep = {{"started", header.started},
                {"jobs", header.jobs},
                {"machine",
                 {{"cpu_model", or_null(header.machine.cpu_model)},
                  {"cores", or_null(header.machine.cores)},
                  {"memory_bytes", or_null(header.machine.memory_bytes)}}},
                {"contender_input", or_null(header.contender_input)},
                {"solvers", std::move(solvers)}};
  return Json{{"sweep", std::move(sweep)}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<SweepHeader> parse_header(std::string_view line) {
  const nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
  const auto sweep = value.is_object() ? value.find("sweep") : value.end();
  if (!value.is_object() || sweep == value.end() || !sweep->is_object())
    return Failure{exit_bad_input, "a sweep header holds an object \"sweep\""};
  // The fields are read on past a bad one; the last fault found is the one named.
  std::string problem;
  SweepHeader header;
  header.started = text_of(*sweep, "started", problem).value_or("");
  header.jobs = count_of(*sweep, "jobs", problem).value_or(0);
  if (const auto machine = sweep->find("machine");
      machine != sweep->end() && machine->is_object()) {
    header.machine.cpu_model = text_of(*machine, "cpu_model", problem);
    header.machine.cores = count_of(*machine, "cores", problem);
    header.machine.memory_bytes = count_of(*machine, "memory_bytes", problem);
  }
  header.contender_input = text_of(*sweep, "contender_input", problem);
  if (const auto solvers = sweep->find("solvers"); solvers != sweep->end() && solvers->is_array())
    for (const nlohmann::json& solver : *solvers) {
      if (!solver.is_object()) {
        problem = "the sweep header's \"solvers\" are not objects";
        break;
      }
      header.solvers.push_back({text_of(solver, "name", problem).value_or(""),
                                text_of(solver, "command", problem),
                                text_of(solver, "version", problem)});
    }
  if (!problem.empty())
    return Failure{exit_bad_input, std::move(problem)};
  return header;
}

} // namespace zun::results
