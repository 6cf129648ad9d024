// The fields of a run record, once: each one's name in a JSON line, its type and bounds, whether
// a rerun of its case must give it again, and whether it is part of the case's key. The reader
// refuses what a row does not allow, `zun check` compares the reproducible fields of a run and
// its rerun, and a merge of shards (`zun collect`) tells two runs of one case apart by them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zun::results {

enum class FieldType : std::uint8_t {
  outcome,          // a name of the outcome table (outcome.hpp)
  name,             // a text of at most max_bytes, not empty, without control characters
  text,             // a text of at most max_bytes (paths and outside output: any character)
  digest,           // a SHA-256: 64 lower-case hexadecimal digits
  seed,             // 64 hexadecimal digits, or a decimal integer below 2^64 without leading zeros
  solution,         // one '0', '1' or '?' (a byte that was neither) per variable
  unsigned_integer, // below or at max_value
  signed_integer,   // a signed 64-bit integer (or a signed int: signal, exit_status)
  seconds,          // a number at or above 0
  number,           // any number
  boolean,          // true or false
  memory,           // {current, total, max}: signed 64-bit integers
  portfolio,        // {workers, worker, seed, cpu_seconds}
  restarts,         // {runs, seed, cpu_seconds, fuel_limit}
};

struct RecordField {
  std::string_view name;
  FieldType type;
  std::uint64_t bound; // a name's or text's most bytes; an unsigned integer's largest value
  bool required;       // a line without it is no record
  bool reproducible;   // a rerun of the case with the same plug-in and settings gives it again
  bool key;            // part of the case (results::case_key): the same in every run of it
};

// A name (solver, version, a signal's name): longer is no name but a fault or an attack.
inline constexpr std::uint64_t max_name_bytes = 4096;
// A path: the longest the system opens.
inline constexpr std::uint64_t max_path_bytes = 4096;
// Texts from outside (an error, the plug-in's output, hyperparameters). The writer keeps at most
// the written bound of an error or an output (the worker keeps the last MiB of each output);
// the reader takes up to four times that, room for invalid UTF-8 written as U+FFFD.
inline constexpr std::uint64_t written_text_bytes = std::uint64_t{1} << 20;
inline constexpr std::uint64_t max_text_bytes = 4 * written_text_bytes;
inline constexpr std::uint64_t any = ~std::uint64_t{0};
inline constexpr std::uint64_t max_u32 = 0xffffffffu;

// In the order the writer puts them on a line.
inline constexpr std::array<RecordField, 41> record_fields{{
    // name, type, bound, required, reproducible, key
    {"outcome", FieldType::outcome, 0, true, true, false},
    {"instance", FieldType::text, max_path_bytes, false, false, true},
    {"plugin", FieldType::text, max_path_bytes, false, false, false},
    {"hyperparameters", FieldType::text, max_text_bytes, false, false, false},
    {"num_variables", FieldType::unsigned_integer, any, true, true, true},
    {"num_clauses", FieldType::unsigned_integer, any, false, true, false},
    {"saves", FieldType::unsigned_integer, any, false, true, false},
    {"malformed_saves", FieldType::unsigned_integer, any, false, true, false},
    {"solution", FieldType::solution, 0, false, true, false},
    {"unsatisfied_clauses", FieldType::unsigned_integer, any, false, true, false},
    {"unsatisfiable", FieldType::boolean, 0, false, true, false},
    {"fuel_budget", FieldType::signed_integer, 0, false, false, false},
    {"fuel_used", FieldType::unsigned_integer, any, false, true, false},
    {"fuel_remaining", FieldType::signed_integer, 0, false, true, false},
    {"signature", FieldType::unsigned_integer, any, false, true, false},
    {"memory", FieldType::memory, 0, false, true, false},
    {"wall_seconds", FieldType::seconds, 0, true, false, false},
    {"call_seconds", FieldType::seconds, 0, false, false, false},
    {"error", FieldType::text, max_text_bytes, false, false, false},
    {"signal", FieldType::signed_integer, 0, false, true, false},
    {"signal_name", FieldType::name, max_name_bytes, false, false, false},
    {"exit_status", FieldType::signed_integer, 0, false, true, false},
    {"plugin_stdout", FieldType::text, max_text_bytes, false, false, false},
    {"plugin_stderr", FieldType::text, max_text_bytes, false, false, false},
    {"seed", FieldType::seed, 0, false, false, true},
    {"clauses_per_thousand_variables", FieldType::unsigned_integer, max_u32, false, false, true},
    {"solver", FieldType::name, max_name_bytes, false, false, true},
    {"instance_sha256", FieldType::digest, 0, false, false, true},
    {"family", FieldType::text, max_path_bytes, false, false, false},
    {"cpu_seconds", FieldType::seconds, 0, false, false, false},
    {"max_rss_bytes", FieldType::unsigned_integer, any, false, false, false},
    {"timeout", FieldType::seconds, 0, false, false, false},
    {"zun_version", FieldType::name, max_name_bytes, false, false, false},
    {"plugin_sha256", FieldType::digest, 0, false, false, false},
    {"abi_version", FieldType::unsigned_integer, max_u32, false, true, false},
    {"path", FieldType::name, max_name_bytes, false, true, false},
    {"max_flips", FieldType::unsigned_integer, any, false, true, false},
    {"search_fuel_budget", FieldType::number, 0, false, true, false},
    {"search_fuel_budget_source", FieldType::name, max_name_bytes, false, true, false},
    {"portfolio", FieldType::portfolio, 0, false, false, false},
    {"restarts", FieldType::restarts, 0, false, false, false},
}};

// The row of a field by its name. Throws std::out_of_range for a name no record has (a reader
// that asks for one is wrong).
const RecordField& record_field(std::string_view name);

} // namespace zun::results
