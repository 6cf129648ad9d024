/*
 * Turns run records into JSON lines and back, and derives from a record its case key, its digest
 * and its place in the order of cases. Reading goes from a byte source through read_located, which
 * cuts the lines, to parse_line and read_run, whose checks throw a LineFault that parse_line turns
 * into a returned problem; each good record goes to a sink at once. The public readers differ in
 * the source and the sink they hand over. Writing goes through record_json, which
 * reproducible_differences uses too, so two records are compared in the form their lines would
 * have.
 */
#include "sweep/results.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sweep/case_order.hpp"
#include "sweep/json_value.hpp"
#include "sweep/record_fields.hpp"

namespace zun::results {

namespace {

using Json = nlohmann::ordered_json;
using nlohmann::json;

// ---- writing ----

template <class T> Json or_null(const std::optional<T>& value) {
  // The field stays on the line as null, where put_present in record_json would leave it out.
  return value ? Json(*value) : Json(nullptr);
}

// ---- reading ----

struct LineFault {
  // The reason alone: read_located puts the file's name and the line's number before it.
  std::string message;
};

using Field = std::optional<JsonValue>;

// Absent and null count alike as nothing. Members of nested objects give required themselves,
// because the table's rows describe the top level: cpu_seconds is optional in a run but required
// in its portfolio.
Field field(const JsonValue& run, const char* name, bool required) {
  Field found = run.member(name);
  if (!found || found->is_null()) {
    if (required)
      throw LineFault{std::string("missing field \"") + name + "\""};
    return std::nullopt;
  }
  return found;
}

// The name must have a row: record_field's std::out_of_range is no LineFault, so parse_line would
// let it through to the caller.
Field field(const JsonValue& run, const char* name) {
  return field(run, name, record_field(name).required);
}

// Numbers and booleans are short enough to quote; a text, array or object may be very long, so
// only its type is named.
[[noreturn]] void wrong(const char* name, const char* expected, const JsonValue& value) {
  throw LineFault{std::string("field \"") + name + "\": expected " + expected + ", found " +
                  (value.is_number() || value.is_boolean() ? value.dump() : value.type_name())};
}

// The limit itself is allowed. With required true the result holds a value, since a missing field
// throws, so callers may dereference it unchecked.
std::optional<std::uint64_t> unsigned_field(const JsonValue& run, const char* name, bool required,
                                            std::uint64_t limit) {
  const Field value = field(run, name, required);
  if (!value)
    return std::nullopt;
  if (!value->is_number_unsigned() || value->as_unsigned() > limit)
    wrong(name, "an unsigned integer in range", *value);
  return value->as_unsigned();
}

std::optional<std::uint64_t> unsigned_field(const JsonValue& run, const char* name) {
  const RecordField& row = record_field(name);
  // The row's bound is what makes later narrowing lossless: abi_version is bounded by max_u32
  // before it is cast to 32 bits.
  return unsigned_field(run, name, row.required, row.bound);
}

// Not required for any name: no signed row of the table is, and the members of memory, which are
// read here too, have no row.
std::optional<std::int64_t> signed_field(const JsonValue& run, const char* name) {
  const Field value = field(run, name, false);
  if (!value)
    return std::nullopt;
  // A whole number from 2^63 up is typed unsigned, and is out of range here.
  if (!value->is_number_integer() ||
      (value->is_number_unsigned() &&
       value->as_unsigned() > std::uint64_t(std::numeric_limits<std::int64_t>::max())))
    wrong(name, "a signed 64-bit integer", *value);
  return value->as_signed();
}

std::optional<int> int_field(const JsonValue& run, const char* name) {
  const auto value = signed_field(run, name);
  // Checked before the cast below, which would change a value outside int. The member is there to
  // be quoted, as value was read from it.
  if (value &&
      (*value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()))
    wrong(name, "a small integer", *run.member(name));
  return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

// Lower case only. is_seed_text admits upper case by itself, and case_key folds it before it asks
// here.
bool hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool is_digest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), hex_digit);
}

// The seed forms a record may hold: 64 hex digits (either case), as zun bench writes them, or a
// decimal integer below 2^64 as --seed takes it, without leading zeros ("01" and "1" would be two
// texts of one seed, and a merge would keep both).
bool is_seed_text(std::string_view text) {
  // The length picks the form: a decimal seed has at most 20 digits, so 64 characters can only be
  // hexadecimal, even when each is a decimal digit.
  if (text.size() == 64)
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return hex_digit(c) || (c >= 'A' && c <= 'F'); });
  // "0" passes by itself, while "00" and "07" are refused.
  if (text.empty() || text.size() > 20 || (text[0] == '0' && text.size() > 1) ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  // Digit strings of one length sort as their numbers do, so comparing texts finds the limit
  // without a conversion that could overflow: "18446744073709551616" differs in its last digit and
  // is refused.
  return text.size() < 20 || text <= "18446744073709551615";
}

// A text as its row allows: at most its bound in bytes; a name not empty and without control
// characters; a digest 64 lower-case hex digits; a seed in one of its forms.
void check_text(const RecordField& row, const std::string& text) {
  const std::string name(row.name);
  switch (row.type) {
  case FieldType::digest:
    if (!is_digest(text))
      throw LineFault{"field \"" + name + "\": expected 64 lower-case hex digits (a SHA-256)"};
    // Digests and seeds return before the size check at the end: the bound in their rows is 0,
    // which would refuse each of them. Their own form fixes their length.
    return;
  case FieldType::seed:
    // Only the first 80 bytes are quoted, so a huge text does not fill the message.
    if (!is_seed_text(text))
      throw LineFault{"field \"" + name + "\": '" + text.substr(0, 80) +
                      "' is no seed (64 hex digits, or a decimal integer below 2^64 without "
                      "leading zeros)"};
    return;
  case FieldType::name:
    if (text.empty())
      throw LineFault{"field \"" + name + "\": an empty name"};
    // The cast matters where char is signed: the bytes of a UTF-8 character beyond ASCII would be
    // negative, and so below 0x20.
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
      throw LineFault{"field \"" + name + "\": a name with a control character"};
    break;
  default:
    break;
  }
  if (text.size() > row.bound)
    throw LineFault{fmt::format("field \"{}\": {} bytes, more than the {} it may hold", name,
                                text.size(), row.bound)};
}

// Nothing for an absent or null field. The name needs a row, which gives both the form and the
// bound that check_text applies.
std::optional<std::string> text_field(const JsonValue& run, const char* name) {
  const Field value = field(run, name);
  if (!value)
    return std::nullopt;
  if (!value->is_string())
    wrong(name, "a text", *value);
  // A copy, because the record outlives the line and the parser's buffers are used again for the
  // next one.
  std::string text(value->as_text());
  check_text(record_field(name), text);
  return text;
}

std::optional<double> seconds_field(const JsonValue& run, const char* name, bool required = false) {
  const Field value = field(run, name, required);
  if (!value)
    return std::nullopt;
  // Written as "not at or above 0" so that a NaN would be refused as well; "below 0" would let it
  // pass.
  if (!value->is_number() || !(value->as_double() >= 0))
    wrong(name, "a number of seconds", *value);
  return value->as_double();
}

PortfolioRun read_portfolio(const JsonValue& portfolio) {
  if (!portfolio.is_object())
    wrong("portfolio", "an object {workers, worker, seed, cpu_seconds}", portfolio);
  PortfolioRun read;
  // Dereferenced unchecked: with required true, a missing member throws instead of coming back
  // empty.
  read.workers = *unsigned_field(portfolio, "workers", true, any);
  read.worker = *unsigned_field(portfolio, "worker", true, any);
  // Workers are numbered from 0: of 4 workers, 3 is the last and 4 is refused. The test for 0
  // workers says outright that there must be one.
  if (read.workers == 0 || read.worker >= read.workers)
    throw LineFault{"field \"portfolio\": worker " + std::to_string(read.worker) + " of " +
                    std::to_string(read.workers) + " workers"};
  const Field seed = field(portfolio, "seed", false);
  // An absent seed or one that is no text becomes "", which is_digest refuses, so a single message
  // covers each case.
  read.seed = seed && seed->is_string() ? std::string(seed->as_text()) : "";
  if (!is_digest(read.seed))
    throw LineFault{"field \"portfolio\": its seed is not 64 lower-case hex digits"};
  read.cpu_seconds = *seconds_field(portfolio, "cpu_seconds", true);
  return read;
}

// The same scheme as read_portfolio, with one more member, fuel_limit, that a line may lack.
RestartsRun read_restarts(const JsonValue& restarts) {
  if (!restarts.is_object())
    wrong("restarts", "an object {runs, seed, cpu_seconds, fuel_limit}", restarts);
  RestartsRun read;
  read.runs = *unsigned_field(restarts, "runs", true, any);
  if (read.runs == 0)
    throw LineFault{"field \"restarts\": 0 runs"};
  const Field seed = field(restarts, "seed", false);
  read.seed = seed && seed->is_string() ? std::string(seed->as_text()) : "";
  if (!is_digest(read.seed))
    throw LineFault{"field \"restarts\": its seed is not 64 lower-case hex digits"};
  read.cpu_seconds = *seconds_field(restarts, "cpu_seconds", true);
  // null: no limit; absent: a line from before records named it.
  if (const Field limit = restarts.member("fuel_limit")) {
    // Three states are kept apart: absent leaves the flag unset, null sets it without a limit, and
    // a number sets both. record_json writes the same three back.
    read.fuel_limit_recorded = true;
    if (!limit->is_null()) {
      // Held to 2^63 - 1, so the cast to a signed integer below keeps the value.
      if (!limit->is_number_unsigned() ||
          limit->as_unsigned() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        wrong("restarts", "a fuel_limit of a signed 64-bit integer at or above 0", *limit);
      read.fuel_limit = static_cast<std::int64_t>(limit->as_unsigned());
    }
  }
  return read;
}

// One '0', '1' or '?' per variable, or nothing.
std::optional<std::string> solution_field(const JsonValue& run) {
  const Field value = field(run, "solution");
  if (!value)
    return std::nullopt;
  if (!value->is_string())
    wrong("solution", "a text", *value);
  const std::string_view text = value->as_text();
  // The position counts from 0 here and from 1 in the message: "01x" is reported as byte 3.
  const std::size_t other = text.find_first_not_of("01?");
  if (other != std::string_view::npos)
    throw LineFault{fmt::format("field \"solution\": byte {} is '{}', not '0', '1' or '?'",
                                other + 1, text.substr(other, 1))};
  return std::string(text);
}

Outcome outcome_field(const JsonValue& run) {
  // Dereferenced unchecked because the table requires an outcome, so field throws when there is
  // none.
  const JsonValue outcome = *field(run, "outcome");
  if (!outcome.is_string())
    wrong("outcome", "a text", outcome);
  const auto parsed = parse_outcome(std::string(outcome.as_text()));
  if (!parsed)
    throw LineFault{fmt::format("field \"outcome\": '{}' is no outcome (one of {})",
                                outcome.as_text().substr(0, 80), outcome_names())};
  return *parsed;
}

// The counts, and the density: a generated case's as recorded, a formula file's from its counts.
void read_counts(const JsonValue& run, RunRecord& record) {
  // instance_sha256 must already be in the record, as the choice of case below depends on it.
  record.num_variables = *unsigned_field(run, "num_variables");
  record.num_clauses = unsigned_field(run, "num_clauses");
  constexpr std::uint32_t density_limit = std::numeric_limits<std::uint32_t>::max();
  // Remembers whether the line itself held the density, so that record_json writes it back only
  // then.
  record.density_recorded = field(run, "clauses_per_thousand_variables", false).has_value();
  if (!record.density_recorded && !record.num_clauses && record.instance_sha256) {
    // A file that could not be read: no counts to take a density from.
  } else if (record.density_recorded || !record.num_clauses) {
    // Also reached by a record with no density, no clause count and no file digest. Nothing can
    // give its density, and required as true makes that a missing field.
    record.clauses_per_thousand_variables = static_cast<std::uint32_t>(
        *unsigned_field(run, "clauses_per_thousand_variables", true, density_limit));
  } else {
    // A run of a formula file: its density from its own counts, rounded to the nearest.
    const std::uint64_t clauses = *record.num_clauses;
    // 200 clauses over 30 variables are 6666.67 per thousand, kept as 6667. A formula without
    // variables gets 0, not a division by zero.
    const double per_thousand =
        record.num_variables == 0
            ? 0
            : std::round(1000.0 * double(clauses) / double(record.num_variables));
    // Must come before the cast: converting a double that does not fit the integer type is
    // undefined.
    if (per_thousand > density_limit)
      throw LineFault{"num_clauses " + std::to_string(clauses) + " over num_variables " +
                      std::to_string(record.num_variables) + " is too dense to plot"};
    record.clauses_per_thousand_variables = static_cast<std::uint32_t>(per_thousand);
  }
}

// The case and the settings and provenance of its run: solver, instance, seed, plug-in, version,
// hyperparameters, the bundled solver's plan, the portfolio and the restarts.
void read_case_and_settings(const JsonValue& run, RunRecord& record) {
  // Without the field, solver keeps the value a new RunRecord starts with.
  if (auto solver = text_field(run, "solver"))
    record.solver = std::move(*solver);
  record.instance = text_field(run, "instance");
  record.instance_sha256 = text_field(run, "instance_sha256");
  record.family = text_field(run, "family");
  if (const Field seed = field(run, "seed")) {
    // A number is the decimal form as an older line may hold it.
    if (!seed->is_string() && !seed->is_number_unsigned())
      wrong("seed", "a text of 64 hex digits or a decimal integer", *seed);
    // dump gives the digits of a number, so 7 and "7" both become the text "7" and go through the
    // same check.
    record.seed = seed->is_string() ? std::string(seed->as_text()) : seed->dump();
    check_text(record_field("seed"), record.seed);
  }
  record.plugin = text_field(run, "plugin");
  record.plugin_sha256 = text_field(run, "plugin_sha256");
  record.zun_version = text_field(run, "zun_version");
  if (const auto abi = unsigned_field(run, "abi_version"))
    record.abi_version = static_cast<std::uint32_t>(*abi);
  // Asked of the line directly, not through field, which would make null and absent the same: null
  // means recorded with none, absent means not recorded.
  if (const Field found = run.member("hyperparameters")) {
    if (!found->is_null() && !found->is_string())
      wrong("hyperparameters", "a text or null", *found);
    record.hyperparameters_recorded = true;
    if (found->is_string()) {
      record.hyperparameters = std::string(found->as_text());
      // Checked only after the copy is in the record; a fault discards the whole record, so a text
      // over its bound goes no further.
      check_text(record_field("hyperparameters"), *record.hyperparameters);
    }
  }
  record.fuel_budget = signed_field(run, "fuel_budget");
  // The flag is set for a null as well, so a run recorded as having no timeout differs from a line
  // that says nothing of one.
  record.timeout_recorded = run.member("timeout").has_value();
  record.timeout = seconds_field(run, "timeout");
  record.path = text_field(run, "path");
  record.max_flips = unsigned_field(run, "max_flips");
  // Any number is taken, fractions and negative ones included, as the row's type says.
  if (const Field budget = field(run, "search_fuel_budget", false)) {
    if (!budget->is_number())
      wrong("search_fuel_budget", "a number", *budget);
    record.search_fuel_budget = budget->as_double();
  }
  record.search_fuel_budget_source = text_field(run, "search_fuel_budget_source");
  if (const Field portfolio = field(run, "portfolio", false))
    record.portfolio = read_portfolio(*portfolio);
  if (const Field restarts = field(run, "restarts", false))
    record.restarts = read_restarts(*restarts);
}

// What the run gave: saves, solution, refutation, fuel, signature, memory, times, how it ended.
void read_figures(const JsonValue& run, RunRecord& record) {
  record.saves = unsigned_field(run, "saves");
  record.malformed_saves = unsigned_field(run, "malformed_saves");
  record.solution = solution_field(run);
  record.unsatisfied_clauses = unsigned_field(run, "unsatisfied_clauses");
  // Absent or null leaves the flag as a new record has it.
  if (const Field refuted = field(run, "unsatisfiable", false)) {
    if (!refuted->is_boolean())
      wrong("unsatisfiable", "true or false", *refuted);
    record.unsatisfiable = refuted->as_bool();
  }
  record.fuel_used = unsigned_field(run, "fuel_used");
  record.fuel_remaining = signed_field(run, "fuel_remaining");
  record.signature = unsigned_field(run, "signature");
  // A counter missing from the object becomes 0; an object missing altogether leaves memory empty,
  // which is another state.
  if (const Field memory = field(run, "memory", false)) {
    if (!memory->is_object())
      wrong("memory", "an object {current, total, max}", *memory);
    record.memory = MemoryCounters{signed_field(*memory, "current").value_or(0),
                                   signed_field(*memory, "total").value_or(0),
                                   signed_field(*memory, "max").value_or(0)};
  }
  record.wall_seconds = *seconds_field(run, "wall_seconds", true);
  record.call_seconds = seconds_field(run, "call_seconds");
  record.cpu_seconds = seconds_field(run, "cpu_seconds");
  record.max_rss_bytes = unsigned_field(run, "max_rss_bytes");
  record.error = text_field(run, "error");
  // The narrower reader, because the record holds this number and exit_status as an int.
  record.signal = int_field(run, "signal");
  record.signal_name = text_field(run, "signal_name");
  record.exit_status = int_field(run, "exit_status");
  record.plugin_stdout = text_field(run, "plugin_stdout");
  record.plugin_stderr = text_field(run, "plugin_stderr");
}

RunRecord read_run(const JsonValue& run) {
  // An array or a bare value can be sound JSON and still be no record, so the type is checked
  // before any field is asked for.
  if (!run.is_object())
    throw LineFault{std::string("expected a JSON object per line, found ") + run.type_name()};
  RunRecord record;
  record.outcome = outcome_field(run);
  read_case_and_settings(run, record);
  // Must follow read_case_and_settings: it looks at instance_sha256 to accept a file without
  // counts. The other way round, such a line would fail for want of a density.
  read_counts(run, record);
  read_figures(run, record);
  return record;
}

bool is_blank(std::string_view line) {
  // A carriage return counts as blank, so the empty lines of a text with CRLF ends are skipped
  // too.
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// The record of one line, nothing for a sweep's header (not a run, and told apart by having no
// outcome), or why the line is neither.
using ParsedRun = Result<std::optional<RunRecord>, LineProblem>;
ParsedRun parse_line(std::string_view line) {
  // One parser a thread: its buffers are kept from line to line.
  thread_local simdjson::dom::parser parser;
  // This failure is passed on as it is, since read_located reads its torn mark to tell a
  // half-written last line from a wrong one.
  const Result<JsonValue, LineProblem> root = parse_json_line(parser, line);
  if (!root)
    return root.failure();
  // A line with both members is read as a run. One with neither goes on to read_run, which reports
  // the missing outcome.
  if (root->is_object() && root->member("sweep") && !root->member("outcome"))
    return std::optional<RunRecord>();
  // Faults end here: read_located sees only returned values, and its own catch is for a source
  // that cannot be read.
  try {
    return ParsedRun(std::in_place, read_run(*root));
  } catch (const LineFault& fault) {
    return LineProblem{fault.message};
  }
}

// An error or an output cut to what the reader takes back: a plug-in's error text has no bound
// of its own.
std::optional<std::string> bounded(const std::optional<std::string>& text, bool keep_end) {
  // An error keeps its start and an output its end, as keep_end says. The cut counts bytes and may
  // split a UTF-8 character; record_line then writes the broken part as U+FFFD instead of failing.
  if (!text || text->size() <= written_text_bytes)
    return text;
  return keep_end ? text->substr(text->size() - written_text_bytes)
                  : text->substr(0, written_text_bytes);
}

Json record_json(const RunRecord& record);

// A field's value as messages show it: a text as it is, a long one by its start and length.
std::string shown(const Json& value) {
  // The replace handler matters: by default dump throws on invalid UTF-8, and a message about a
  // difference must not fail over its text.
  std::string text = value.is_string() ? value.get<std::string>()
                                       : value.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Up to 40 bytes are shown whole; a text of 100 bytes shows its first 32 and then "... (100
  // bytes)".
  if (text.size() > 40)
    return fmt::format("{}... ({} bytes)", text.substr(0, 32), text.size());
  return text;
}

Json record_json(const RunRecord& record) {
  // An ordered_json keeps members as they are added, so the order of these statements is the order
  // on the line. It follows record_fields, and a new field belongs at the same place in both.
  Json json;
  json["outcome"] = std::string(outcome_name(record.outcome));
  json["instance"] = or_null(record.instance);
  json["plugin"] = or_null(record.plugin);
  json["hyperparameters"] = or_null(record.hyperparameters);
  json["num_variables"] = record.num_variables;
  json["num_clauses"] = or_null(record.num_clauses);
  json["saves"] = or_null(record.saves);
  json["malformed_saves"] = or_null(record.malformed_saves);
  json["solution"] = or_null(record.solution);
  json["unsatisfied_clauses"] = or_null(record.unsatisfied_clauses);
  json["unsatisfiable"] = record.unsatisfiable;
  json["fuel_budget"] = or_null(record.fuel_budget);
  json["fuel_used"] = or_null(record.fuel_used);
  json["fuel_remaining"] = or_null(record.fuel_remaining);
  json["signature"] = or_null(record.signature);
  if (record.memory)
    json["memory"] = {{"current", record.memory->current},
                      {"total", record.memory->total},
                      {"max", record.memory->max}};
  else
    json["memory"] = nullptr;
  json["wall_seconds"] = record.wall_seconds;
  json["call_seconds"] = or_null(record.call_seconds);
  // Fields that only some runs have are left out when they have none.
  auto put_present = [&json](const char* name, const auto& value) {
    if (value)
      json[name] = *value;
  };
  put_present("error", bounded(record.error, false));
  put_present("signal", record.signal);
  put_present("signal_name", record.signal_name);
  put_present("exit_status", record.exit_status);
  put_present("plugin_stdout", bounded(record.plugin_stdout, true));
  put_present("plugin_stderr", bounded(record.plugin_stderr, true));
  // An empty seed is left out, as check_text would refuse "" when the line is read back.
  if (!record.seed.empty())
    json["seed"] = record.seed;
  // A density worked out from the counts is not written: read_counts works it out again from the
  // same counts, and the line keeps the form it came in.
  if (record.density_recorded)
    json["clauses_per_thousand_variables"] = record.clauses_per_thousand_variables;
  json["solver"] = record.solver;
  put_present("instance_sha256", record.instance_sha256);
  put_present("family", record.family);
  json["cpu_seconds"] = or_null(record.cpu_seconds);
  json["max_rss_bytes"] = or_null(record.max_rss_bytes);
  json["timeout"] = or_null(record.timeout);
  json["zun_version"] = or_null(record.zun_version);
  json["plugin_sha256"] = or_null(record.plugin_sha256);
  json["abi_version"] = or_null(record.abi_version);
  json["path"] = or_null(record.path);
  json["max_flips"] = or_null(record.max_flips);
  json["search_fuel_budget"] = or_null(record.search_fuel_budget);
  json["search_fuel_budget_source"] = or_null(record.search_fuel_budget_source);
  if (record.portfolio)
    json["portfolio"] = {{"workers", record.portfolio->workers},
                         {"worker", record.portfolio->worker},
                         {"seed", record.portfolio->seed},
                         {"cpu_seconds", record.portfolio->cpu_seconds}};
  if (record.restarts)
    json["restarts"] = {{"runs", record.restarts->runs},
                        {"seed", record.restarts->seed},
                        {"cpu_seconds", record.restarts->cpu_seconds}};
  // Must come after the object is assigned above, which would replace it. A record read from a
  // line without the member is written without it again.
  if (record.restarts && record.restarts->fuel_limit_recorded)
    json["restarts"]["fuel_limit"] = or_null(record.restarts->fuel_limit);
  return json;
}

} // namespace

std::string record_line(const RunRecord& record) {
  // No indentation, and line breaks inside texts are escaped, so a record is always one line. Its
  // ending newline is not included.
  return record_json(record).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::vector<FieldDifference> reproducible_differences(const RunRecord& was, const RunRecord& now) {
  // Both sides go through record_json, so a long text is cut alike on each before it is compared.
  const Json a = record_json(was), b = record_json(now);
  // A null that stands in for an absent member, so a field left out on one side equals a null on
  // the other.
  const Json none;
  // Returns a reference into a, b or none, which all outlive it. contains comes first because
  // looking up a missing name in a const object is undefined.
  auto member = [&none](const Json& object, const std::string& name) -> const Json& {
    return object.is_object() && object.contains(name) ? object[name] : none;
  };
  std::vector<FieldDifference> differences;
  for (const RecordField& row : record_fields) {
    if (!row.reproducible)
      continue;
    const std::string name(row.name);
    const Json& x = member(a, name);
    const Json& y = member(b, name);
    if (x == y)
      continue;
    // memory is the only reproducible field that is an object, and record_json gives it the same
    // members each time, so walking x's members misses none of y's. With max 10 before and 12 now
    // the entry is "memory.max", "10", "12".
    if (x.is_object() && y.is_object()) { // one line per member that differs: "memory.max"
      for (const auto& [key, value] : x.items())
        if (value != member(y, key))
          differences.push_back({name + "." + key, shown(value), shown(member(y, key))});
      continue;
    }
    // Also taken when just one side has an object: memory against null is a single difference.
    differences.push_back({name, shown(x), shown(y)});
  }
  return differences;
}

std::optional<CaseKey> case_key(const RunRecord& record) {
  CaseKey key;
  key.seed = record.seed;
  // Folded so that a seed written in upper case and the same seed in lower case give one key.
  for (char& c : key.seed)
    if (c >= 'A' && c <= 'F')
      c = static_cast<char>(c - 'A' + 'a');
  // A missing or decimal seed gives no key. Such a record cannot be matched with others, and
  // FirstOfCase keeps it each time.
  if (key.seed.size() != 64 || !std::all_of(key.seed.begin(), key.seed.end(), hex_digit))
    return std::nullopt;
  key.solver = record.solver;
  // A formula file is known by its path and its content, so one path with changed content is
  // another case. A generated instance is known by its size and density. The half that does not
  // apply stays as CaseKey starts it.
  if (record.instance_sha256) {
    key.instance = record.instance.value_or("");
    key.instance_sha256 = *record.instance_sha256;
  } else {
    key.num_variables = record.num_variables;
    key.clauses_per_thousand_variables = record.clauses_per_thousand_variables;
  }
  return key;
}

std::optional<Digest128> FirstOfCase::case_digest(const RunRecord& record) {
  const std::optional<CaseKey> key = case_key(record);
  if (!key)
    return std::nullopt;
  // Newlines keep neighbouring fields apart: without them 10 and 5 would read like 1 and 05. A
  // path that holds a newline stays unambiguous, as the four fields after it hold none and a
  // solver read from a line has no control character.
  return digest_of(fmt::format("{}\n{}\n{}\n{}\n{}\n{}", key->solver, key->instance,
                               key->instance_sha256, key->num_variables,
                               key->clauses_per_thousand_variables, key->seed));
}

bool FirstOfCase::keep_case(const std::optional<Digest128>& digest) {
  // The first record with a digest is kept and later ones are counted as dropped, so the order of
  // calls decides which run of a case stays. A record without a digest cannot be recognised and is
  // kept.
  if (!digest || kept_.insert(*digest))
    return true;
  ++dropped_;
  return false;
}

bool case_before(const CaseKey& a, const CaseKey& b) {
  // Named here, not made inside rank, because SeedOrder is handed pointers to them that must hold
  // until the comparison is done.
  const std::optional<SeedOrder::Bytes> a_seed = seed_bytes(a.seed), b_seed = seed_bytes(b.seed);
  const auto rank = [](const CaseKey& key, const std::optional<SeedOrder::Bytes>& seed) {
    // Borrows the texts of the key, so a rank must not outlive it. A seed without a byte form is
    // passed as a null pointer.
    return CaseRank<std::string_view, InstanceTexts>{key.solver,
                                                     !key.instance.empty(),
                                                     key.num_variables,
                                                     key.clauses_per_thousand_variables,
                                                     {key.instance, key.instance_sha256},
                                                     SeedOrder(seed ? &*seed : nullptr)};
  };
  return rank(a, a_seed) < rank(b, b_seed);
}

// The plug-in's name is left out as the usual case; any other solver comes first, as in "other:
// seed ... with 100 variables at 4300 clauses per thousand".
std::string describe(const CaseKey& key) {
  const std::string solver =
      key.solver == plugin_solver ? std::string() : fmt::format("{}: ", key.solver);
  if (!key.instance.empty())
    return fmt::format("{}seed {} on {}", solver, key.seed, key.instance);
  return fmt::format("{}seed {} with {} variables at {} clauses per thousand", solver, key.seed,
                     key.num_variables, key.clauses_per_thousand_variables);
}

namespace {

// Hands the sink each record with its text, its line number from 1 and the offset of its first
// byte. The text is a view of pending, which is used again for the next line, so a sink that keeps
// it must copy it. end.valid_bytes follows the last accepted line, so it marks the good part of
// the source even when reading stops early.
ReadEnd read_located(const ChunkSource& source, const std::string& name, const LocatedSink& sink,
                     const HeaderSink& headers) {
  ReadEnd end;
  std::string pending; // the line read so far
  std::uint64_t number = 1;
  std::uint64_t offset = 0; // of pending's first byte
  // A header line: its sweep's, for the records after it; false when it is malformed.
  auto take_header = [&](std::string_view line, std::string& problem) {
    Result<SweepHeader> header = parse_header(line);
    if (!header) {
      problem = std::move(header).failure().message;
      return false;
    }
    // The count of records so far is also the index of the first record after this header. The
    // sink may be empty, yet a malformed header still ends the reading.
    if (headers)
      headers(std::move(*header), end.records);
    return true;
  };
  auto take_line = [&](std::string_view line) {
    if (is_blank(line))
      return true;
    ParsedRun parsed = parse_line(line);
    std::string problem;
    // The outer test asks whether the line parsed, the inner one whether it was a run; parsed but
    // empty means a header.
    if (parsed && *parsed) {
      ++end.records;
      sink(std::move(**parsed), line, number, offset);
      return true;
    }
    if (parsed && take_header(line, problem))
      return true;
    // A line that has its newline was written to its end, so here even torn JSON is malformed.
    // Only the last line, without one, can be dropped as half-written.
    end.malformed = true;
    end.error = fmt::format("{}:{}: {}", name, number, parsed ? problem : parsed.failure().message);
    return false;
  };
  std::vector<char> buffer(1 << 16);
  try {
    for (;;) {
      const std::size_t got = source(buffer.data(), buffer.size());
      if (got == 0)
        break;
      std::string_view chunk(buffer.data(), got);
      for (;;) {
        // A chunk may end anywhere in a line. From "ab\ncd" and then "e\n", the first gives line
        // "ab" and leaves "cd" in pending, and the second completes "cde", which starts at offset
        // 3.
        const std::size_t feed = chunk.find('\n');
        const std::size_t part = feed == std::string_view::npos ? chunk.size() : feed;
        // Tested before anything is appended, so pending never grows past max_line_bytes, even on
        // an input without a single newline.
        if (pending.size() + part > max_line_bytes) {
          end.malformed = true;
          end.error = fmt::format("{}:{}: a line longer than {} bytes is no run record", name,
                                  number, max_line_bytes);
          return end;
        }
        if (feed == std::string_view::npos) {
          pending.append(chunk);
          break;
        }
        pending.append(chunk.substr(0, feed));
        if (!take_line(pending))
          return end;
        // The 1 is the newline, which pending does not hold. offset must move before pending is
        // cleared, as it needs its size.
        offset += pending.size() + 1;
        end.valid_bytes = offset;
        pending.clear();
        ++number;
        chunk.remove_prefix(feed + 1);
      }
    }
  } catch (const ReadFault& fault) {
    // Not marked malformed: the source failed, not the text. What was accepted before stays
    // counted in valid_bytes.
    end.error = fmt::format("{}: cannot read: {}", name, fault.message);
    return end;
  }
  // From here on the text has no closing newline. Blanks alone are accepted without asking for
  // one, since JSON allows white space before a value appended to them.
  if (!pending.empty() && is_blank(pending)) {
    end.valid_bytes = offset + pending.size();
  } else if (!pending.empty()) {
    ParsedRun parsed = parse_line(pending);
    std::string problem;
    // The line is whole and lacks just its newline. needs_newline tells whoever appends next to
    // write one first, or two records would share a line.
    if (parsed && *parsed) {
      ++end.records;
      sink(std::move(**parsed), pending, number, offset);
      end.valid_bytes = offset + pending.size();
      end.needs_newline = true;
    } else if (parsed && take_header(pending, problem)) {
      end.valid_bytes = offset + pending.size();
      end.needs_newline = true;
    } else if (!parsed && parsed.failure().torn) {
      // No error here: the rest of the source stands. valid_bytes stays at the start of this line,
      // so after 300 good bytes and 40 torn ones it is 300 and dropped_bytes is 40.
      end.dropped_bytes = pending.size();
      end.dropped_line = number;
    } else {
      // The line is not torn but wrong, and a writer that stopped early does not explain it.
      end.malformed = true;
      end.error =
          fmt::format("{}:{}: {}", name, number, parsed ? problem : parsed.failure().message);
    }
  }
  return end;
}

// Leaves out the offset, for sinks that do not take it. The sink is held by reference and must
// outlive the returned function, as it does in the calls below.
LocatedSink located(const RecordSink& sink) {
  return [&sink](RunRecord&& record, std::string_view line, std::uint64_t number, std::uint64_t) {
    sink(std::move(record), line, number);
  };
}

} // namespace

ReadEnd read_records(const ChunkSource& source, const std::string& name, const RecordSink& sink,
                     const HeaderSink& headers) {
  return read_located(source, name, located(sink), headers);
}

ReadEnd read_records(std::string_view text, const std::string& name, const RecordSink& sink) {
  return read_records(
      [&text](char* buffer, std::size_t size) {
        // The view itself moves forward, so once it is empty the source returns 0, which ends the
        // reading.
        const std::size_t got = std::min(size, text.size());
        std::memcpy(buffer, text.data(), got);
        text.remove_prefix(got);
        return got;
      },
      name, sink);
}

ReadEnd read_records(std::istream& input, const std::string& name, const RecordSink& sink) {
  return read_records(
      [&input](char* buffer, std::size_t size) {
        input.read(buffer, static_cast<std::streamsize>(size));
        // Only bad counts as a fault: a short last read sets the fail and end bits too, though its
        // bytes are good and gcount gives their number. The call after it returns 0.
        if (input.bad())
          throw ReadFault{"read error"};
        return static_cast<std::size_t>(input.gcount());
      },
      name, sink);
}

ReadEnd read_records_file(const std::string& path, const RecordSink& sink, bool* exists,
                          std::uint64_t up_to, const HeaderSink& headers) {
  return read_located_records_file(path, located(sink), exists, up_to, headers);
}

ReadEnd read_located_records_file(const std::string& path, const LocatedSink& sink, bool* exists,
                                  std::uint64_t up_to, const HeaderSink& headers) {
  // exists decides what a missing file means: with it, an empty result and *exists false; without
  // it, an error like any other.
  if (exists != nullptr)
    *exists = false;
  // O_NONBLOCK so that opening a FIFO without a writer does not wait; it is refused below.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // Saved at once, because later calls may change errno before the message is made.
    const int fault = errno;
    ReadEnd end;
    if (fault != ENOENT || exists == nullptr)
      end.error = fmt::format("{}: cannot read: {}", path, std::strerror(fault));
    return end;
  }
  if (exists != nullptr)
    *exists = true;
  struct stat info {};
  // Asked of the open descriptor, not of the path, so the file checked is the file read even if
  // the path is replaced meanwhile. A folder opens for reading as well and is refused here.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ReadEnd end;
    end.error = fmt::format("{}: not a regular file (a results file is one)", path);
    close(fd);
    return end;
  }
  // The size is taken once, so a file still being written is read up to a fixed point. A line cut
  // off there is dropped as half-written.
  std::uint64_t left = std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), up_to);
  const ReadEnd end = read_located(
      [fd, &left](char* buffer, std::size_t size) {
        for (;;) {
          // When left reaches 0 this asks for 0 bytes and gets 0, which read_located takes as the
          // end.
          const ssize_t got =
              read(fd, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, left)));
          if (got >= 0) {
            left -= static_cast<std::uint64_t>(got);
            return static_cast<std::size_t>(got);
          }
          // A signal that interrupts the read is no failure, and the loop tries again.
          if (errno != EINTR)
            throw ReadFault{std::strerror(errno)};
        }
      },
      path, sink, headers);
  close(fd);
  return end;
}

std::string dropped_note(const std::string& name, const ReadEnd& end) {
  // An empty note means nothing was dropped.
  if (end.dropped_bytes == 0)
    return "";
  return fmt::format("{}:{}: dropped a half-written last line ({} bytes; a writer ended while "
                     "writing it, or is writing it now)",
                     name, end.dropped_line, end.dropped_bytes);
}

namespace {

Results collected(const ReadEnd& end, std::vector<RunRecord>&& runs, const std::string& name) {
  Results results;
  results.error = end.error;
  // All or nothing: after an error the runs read before it are not returned, so a caller cannot
  // take a part for the whole. A dropped last line is only a note.
  if (end.error.empty()) {
    results.runs = std::move(runs);
    results.dropped = dropped_note(name, end);
  }
  return results;
}

} // namespace

Results read_results(std::istream& input, const std::string& name) {
  std::vector<RunRecord> runs;
  const ReadEnd end =
      read_records(input, name, [&runs](RunRecord&& run, std::string_view, std::uint64_t) {
        runs.push_back(std::move(run));
      });
  return collected(end, std::move(runs), name);
}

Results read_results_file(const std::string& path) {
  std::vector<RunRecord> runs;
  std::vector<std::pair<SweepHeader, std::uint64_t>> headers;
  // Passes no exists, so a missing file is an error here, and the largest 64-bit number as up_to,
  // so only the file's size limits the reading.
  const ReadEnd end = read_records_file(
      path,
      [&runs](RunRecord&& run, std::string_view, std::uint64_t) { runs.push_back(std::move(run)); },
      nullptr, ~std::uint64_t{0},
      [&headers](SweepHeader&& header, std::uint64_t first) {
        // first is the index in runs of the first run after this header; two headers in a row
        // share it.
        headers.emplace_back(std::move(header), first);
      });
  Results results = collected(end, std::move(runs), path);
  // Withheld after an error like the runs, as their indices would point into an empty list.
  if (results.error.empty())
    results.headers = std::move(headers);
  return results;
}

} // namespace zun::results
