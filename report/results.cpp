/*
 * Parses JSON lines into run records, checking the type and range of the fields it reads. Each
 * line goes through read_run, which pulls fields out with small typed readers; these share one
 * lookup that treats null like an absent field. A bad value throws a LineFault deep inside the
 * readers, and read_results alone catches it, adding the input's name and line number. A single
 * bad line discards the runs read so far, so a parse fault never yields a partial list.
 */
#include "report/results.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace zun::report {

namespace {

using nlohmann::json;

// Thrown with the bare message, since the readers do not know which line they are on.
struct LineFault {
  std::string message;
};

// The pointer refers into run and is valid only as long as that object. With required set the
// result is never null, so callers may dereference it without a test.
const json* field(const json& run, const char* name, bool required) {
  const auto found = run.find(name);
  if (found == run.end() || found->is_null()) {
    if (required)
      throw LineFault{std::string("missing field \"") + name + "\""};
    return nullptr;
  }
  return &*found;
}

// Only numbers and booleans are quoted in the message. Other values appear by type name, so a long
// text or a nested object never ends up in it.
[[noreturn]] void wrong(const char* name, const char* expected, const json& value) {
  throw LineFault{std::string("field \"") + name + "\": expected " + expected + ", found " +
                  (value.is_number() || value.is_boolean() ? value.dump() : value.type_name())};
}

std::optional<std::uint64_t> unsigned_field(const json& run, const char* name, bool required,
                                            std::uint64_t limit = ~std::uint64_t(0)) {
  const json* value = field(run, name, required);
  if (value == nullptr)
    return std::nullopt;
  // The library types a number by how it is written: -1 is a signed integer and 1.0 a float, so
  // both are refused where 1 is accepted. The type test comes first so that only an unsigned value
  // is compared with the limit.
  if (!value->is_number_unsigned() || value->get<std::uint64_t>() > limit)
    wrong(name, "an unsigned integer in range", *value);
  return value->get<std::uint64_t>();
}

std::optional<std::int64_t> signed_field(const json& run, const char* name) {
  const json* value = field(run, name, false);
  if (value == nullptr)
    return std::nullopt;
  // Non-negative integers are held as unsigned and also count as integers here. Without the second
  // test, 9223372036854775808 would turn negative in the conversion.
  if (!value->is_number_integer() ||
      (value->is_number_unsigned() &&
       value->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())))
    wrong(name, "a signed 64-bit integer", *value);
  return value->get<std::int64_t>();
}

std::optional<std::string> text_field(const json& run, const char* name) {
  const json* value = field(run, name, false);
  if (value == nullptr)
    return std::nullopt;
  if (!value->is_string())
    wrong(name, "a text", *value);
  return value->get<std::string>();
}

std::optional<double> seconds_field(const json& run, const char* name) {
  const json* value = field(run, name, false);
  if (value == nullptr)
    return std::nullopt;
  // The negated comparison refuses negative numbers and would refuse a NaN too, which "value < 0"
  // would let through. Integers such as 5 are accepted.
  if (!value->is_number() || !(value->get<double>() >= 0))
    wrong(name, "a number of seconds", *value);
  return value->get<double>();
}

RunRecord read_run(const json& run) {
  if (!run.is_object())
    throw LineFault{std::string("expected a JSON object per line, found ") + run.type_name()};
  RunRecord record;
  const json& outcome = *field(run, "outcome", true);
  if (!outcome.is_string())
    wrong("outcome", "a text", outcome);
  record.outcome = outcome.get<std::string>();
  record.num_variables = *unsigned_field(run, "num_variables", true);
  constexpr std::uint32_t density_limit = std::numeric_limits<std::uint32_t>::max();
  const bool has_density = field(run, "clauses_per_thousand_variables", false) != nullptr;
  // A density in the line takes precedence over num_clauses. When both are absent this branch is
  // still taken, so that the required lookup reports the missing density.
  if (has_density || field(run, "num_clauses", false) == nullptr) {
    record.clauses_per_thousand_variables = static_cast<std::uint32_t>(
        *unsigned_field(run, "clauses_per_thousand_variables", true, density_limit));
  } else {
    // A run of a formula file: its density from its own counts, rounded to the nearest.
    const std::uint64_t clauses = *unsigned_field(run, "num_clauses", true);
    // 20 clauses over 3 variables give 6666.67, stored as 6667. Zero variables give a density of 0
    // instead of a division by zero.
    const double per_thousand =
        record.num_variables == 0
            ? 0
            : std::round(1000.0 * double(clauses) / double(record.num_variables));
    // Must come before the cast, because converting a double beyond the 32-bit range is undefined.
    // 5000000 clauses over 1 variable give 5000000000, above the limit of 4294967295.
    if (per_thousand > density_limit)
      throw LineFault{"num_clauses " + std::to_string(clauses) + " over num_variables " +
                      std::to_string(record.num_variables) + " is too dense to plot"};
    record.clauses_per_thousand_variables = static_cast<std::uint32_t>(per_thousand);
  }
  // Called only for its fault: seconds_field treats the field as optional, and the next line
  // dereferences its result.
  field(run, "wall_seconds", true);
  record.wall_seconds = *seconds_field(run, "wall_seconds");
  // A seed written as 42 and one written as "42" both become the text 42.
  if (const json* seed = field(run, "seed", false))
    record.seed = seed->is_string() ? seed->get<std::string>() : seed->dump();
  record.saves = unsigned_field(run, "saves", false);
  record.fuel_used = unsigned_field(run, "fuel_used", false);
  record.fuel_remaining = signed_field(run, "fuel_remaining");
  record.signature = unsigned_field(run, "signature", false);
  record.fuel_budget = signed_field(run, "fuel_budget");
  // Looked up directly because null and absent differ here: null records that the run had no
  // hyperparameters given, while an absent field leaves hyperparameters_recorded false.
  if (const auto found = run.find("hyperparameters"); found != run.end()) {
    if (!found->is_null() && !found->is_string())
      wrong("hyperparameters", "a text or null", *found);
    record.hyperparameters_recorded = true;
    if (found->is_string())
      record.hyperparameters = found->get<std::string>();
  }
  // A density worked out from num_clauses does not make a run count as generated.
  record.generated = has_density;
  if (const json* unsatisfiable = field(run, "unsatisfiable", false)) {
    if (!unsatisfiable->is_boolean())
      wrong("unsatisfiable", "true or false", *unsatisfiable);
    record.unsatisfiable = unsatisfiable->get<bool>();
  }
  record.solver = text_field(run, "solver");
  record.instance = text_field(run, "instance");
  record.instance_sha256 = text_field(run, "instance_sha256");
  record.family = text_field(run, "family");
  record.cpu_seconds = seconds_field(run, "cpu_seconds");
  record.max_rss_bytes = unsigned_field(run, "max_rss_bytes", false);
  record.timeout = seconds_field(run, "timeout");
  record.jobs = unsigned_field(run, "jobs", false);
  record.zun_version = text_field(run, "zun_version");
  record.plugin_sha256 = text_field(run, "plugin_sha256");
  record.date = text_field(run, "date");
  // The readers work on the nested object in the same way. An absent or null machine leaves its
  // three fields empty.
  if (const json* machine = field(run, "machine", false)) {
    if (!machine->is_object())
      wrong("machine", "an object {cpu_model, cores, memory_bytes}", *machine);
    record.cpu_model = text_field(*machine, "cpu_model");
    record.cores = unsigned_field(*machine, "cores", false);
    record.memory_bytes = unsigned_field(*machine, "memory_bytes", false);
  }
  if (const json* memory = field(run, "memory", false)) {
    if (!memory->is_object())
      wrong("memory", "an object {current, total, max}", *memory);
    record.memory_current = signed_field(*memory, "current");
    record.memory_total = signed_field(*memory, "total");
    record.memory_max = signed_field(*memory, "max");
  }
  return record;
}

} // namespace

Results read_results(std::istream& input, const std::string& name) {
  Results results;
  std::string line;
  for (std::uint64_t number = 1; std::getline(input, line); ++number) {
    // Blank lines are skipped but still counted, so the numbers in error messages match the file.
    if (line.find_first_not_of(" \t\r") == std::string::npos)
      continue;
    try {
      results.runs.push_back(read_run(json::parse(line)));
    } catch (const json::exception& error) { // a parse_error, or out_of_range for 1e999
      results.error = name + ":" + std::to_string(number) + ": invalid JSON: " + error.what();
    } catch (const LineFault& fault) {
      results.error = name + ":" + std::to_string(number) + ": " + fault.message;
    }
    if (!results.error.empty()) {
      results.runs.clear();
      return results;
    }
  }
  // getline ends the loop both at the end of the input and on a failed read; bad() tells the two
  // apart.
  if (input.bad())
    results.error = name + ": read error";
  return results;
}

} // namespace zun::report
