/*
 * Describes the machine a sweep runs on and turns a sweep header into one line of JSON and back.
 * Reading the machine and the clock yields plain values, with whatever the system does not tell
 * left empty. Writing puts null for an empty optional, and parsing takes null and an absent key
 * alike as empty, so the two directions agree. Parsing sends each field through a typed reader and
 * then through a collector that keeps one fault, and returns a header only when no fault was kept.
 */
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

// A field's text, nothing when it is absent or null, or the failure naming the field.
Result<std::optional<std::string>> text_of(const nlohmann::json& object, const char* key) {
  // Looked up with find because operator[] on a const object must not be given a missing key.
  const auto found = object.find(key);
  if (found == object.end() || found->is_null())
    return std::optional<std::string>();
  if (!found->is_string() || found->get_ref<const std::string&>().size() > max_header_text_bytes)
    return failure(exit_bad_input, "the sweep header's \"{}\" is not a text of at most {} bytes",
                   key, max_header_text_bytes);
  return std::optional<std::string>(found->get<std::string>());
}

Result<std::optional<std::uint64_t>> count_of(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null())
    return std::optional<std::uint64_t>();
  // The parser stores integers from 0 up to 2^64-1 as unsigned, so 8 passes while -8, 8.0 and "8"
  // are refused.
  if (!found->is_number_unsigned())
    return failure(exit_bad_input, "the sweep header's \"{}\" is not a count", key);
  return std::optional<std::uint64_t>(found->get<std::uint64_t>());
}

// The field's value, nothing in its place when it is bad; the fault, if any, left in last.
template <class T>
std::optional<T> field(Result<std::optional<T>> read, std::optional<Failure>& last) {
  if (!read) {
    last = std::move(read).failure();
    return std::nullopt;
  }
  return std::move(*read);
}

} // namespace

Machine this_machine() {
  Machine machine;
  std::ifstream cpuinfo("/proc/cpuinfo");
  // The model is tested before getline, so reading stops at the first match; the file repeats the
  // entry for each processor.
  for (std::string line; !machine.cpu_model && std::getline(cpuinfo, line);)
    if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos)
      machine.cpu_model = line.substr(line.find_first_not_of(" \t", line.find(':') + 1));
  // sysconf gives -1 on failure, which leaves cores empty.
  if (const long cores = ::sysconf(_SC_NPROCESSORS_ONLN); cores > 0)
    machine.cores = std::uint64_t(cores);
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kibibytes = 0;
  while (meminfo >> key >> kibibytes)
    if (key == "MemTotal:") {
      // The file counts in units of 1024 bytes: 16384 becomes 16777216.
      machine.memory_bytes = kibibytes * 1024;
      break;
    } else {
      // Drops the rest of the line, such as its "kB", which would otherwise be read as the next
      // key.
      meminfo.ignore(1 << 20, '\n');
    }
  return machine;
}

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // The text takes 20 characters and a terminator; strftime returns 0 if it does not fit.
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
  // Without indentation dump writes no line breaks, and the replace handler substitutes invalid
  // UTF-8, say in a command, where the default would throw.
  return Json{{"sweep", std::move(sweep)}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<SweepHeader> parse_header(std::string_view line) {
  // With exceptions off, malformed text gives a discarded value, which fails the object test
  // below.
  const nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
  const auto sweep = value.is_object() ? value.find("sweep") : value.end();
  if (!value.is_object() || sweep == value.end() || !sweep->is_object())
    return Failure{exit_bad_input, "a sweep header holds an object \"sweep\""};
  // The fields are read on past a bad one; the last fault found is the one named.
  std::optional<Failure> last;
  SweepHeader header;
  header.started = field(text_of(*sweep, "started"), last).value_or("");
  header.jobs = field(count_of(*sweep, "jobs"), last).value_or(0);
  // A machine that is absent or not an object leaves its fields empty without a fault.
  if (const auto machine = sweep->find("machine");
      machine != sweep->end() && machine->is_object()) {
    header.machine.cpu_model = field(text_of(*machine, "cpu_model"), last);
    header.machine.cores = field(count_of(*machine, "cores"), last);
    header.machine.memory_bytes = field(count_of(*machine, "memory_bytes"), last);
  }
  header.contender_input = field(text_of(*sweep, "contender_input"), last);
  if (const auto solvers = sweep->find("solvers"); solvers != sweep->end() && solvers->is_array())
    for (const nlohmann::json& solver : *solvers) {
      if (!solver.is_object()) {
        last = Failure{exit_bad_input, "the sweep header's \"solvers\" are not objects"};
        break;
      }
      // Braced initializers run left to right, so a bad version replaces a bad name as the fault
      // reported.
      header.solvers.push_back({field(text_of(solver, "name"), last).value_or(""),
                                field(text_of(solver, "command"), last),
                                field(text_of(solver, "version"), last)});
    }
  if (last)
    return std::move(*last);
  return header;
}

} // namespace zun::results
