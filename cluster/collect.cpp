#include "cluster/collect.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zun::cluster {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The fields that a deterministic rerun of a case reproduces.
constexpr const char* result_fields[] = {"outcome", "saves", "solution", "fuel_used", "signature"};

bool hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The case of one record, or an error message.
std::string read_case(const json& record, Case& key) {
  if (!record.is_object())
    return "not a JSON object";
  const auto seed = record.find("seed");
  if (seed == record.end() || !seed->is_string())
    return "no \"seed\" text (a line of zun bench names its case by seed, num_variables and "
           "clauses_per_thousand_variables)";
  key.seed = lower(seed->get<std::string>());
  if (key.seed.size() != 64 || !std::all_of(key.seed.begin(), key.seed.end(), hex_digit))
    return fmt::format("\"seed\" '{}' is not 64 hexadecimal digits", seed->get<std::string>());
  for (const auto& [name, field] :
       {std::pair{"num_variables", &key.num_variables},
        std::pair{"clauses_per_thousand_variables", &key.clauses_per_thousand_variables}}) {
    const auto value = record.find(name);
    if (value == record.end() || !value->is_number_unsigned())
      return fmt::format("no \"{}\" count", name);
    *field = value->get<std::uint64_t>();
  }
  return "";
}

bool same_result(const json& a, const json& b) {
  for (const char* field : result_fields) {
    const auto in_a = a.find(field);
    const auto in_b = b.find(field);
    if ((in_a == a.end()) != (in_b == b.end()) || (in_a != a.end() && *in_a != *in_b))
      return false;
  }
  return true;
}

std::string describe(const Case& key) {
  return fmt::format("seed {} with {} variables at {} clauses per thousand", key.seed,
                     key.num_variables, key.clauses_per_thousand_variables);
}

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

} // namespace

bool case_before(const Case& a, const Case& b) {
  if (a.num_variables != b.num_variables)
    return a.num_variables < b.num_variables;
  if (a.clauses_per_thousand_variables != b.clauses_per_thousand_variables)
    return a.clauses_per_thousand_variables < b.clauses_per_thousand_variables;
  // Byte 31 is the most significant: compare the digit pairs from the end.
  for (std::size_t i = a.seed.size(); i >= 2; i -= 2) {
    const int order = a.seed.compare(i - 2, 2, b.seed, i - 2, 2);
    if (order != 0)
      return order < 0;
  }
  return false;
}

Collection collect_results(const std::string& folder) {
  Collection collection;
  std::error_code failure;
  if (!fs::is_directory(folder, failure)) {
    collection.error = failure ? fmt::format("{}: {}", folder, failure.message())
                               : fmt::format("{}: not a folder", folder);
    return collection;
  }
  for (fs::directory_iterator entry(folder, failure), end; !failure && entry != end;
       entry.increment(failure)) {
    if (entry->path().extension() == ".jsonl" && entry->is_regular_file(failure))
      collection.files.push_back(entry->path().string());
  }
  if (failure) {
    collection.error = fmt::format("cannot list {}: {}", folder, failure.message());
    return collection;
  }
  std::sort(collection.files.begin(), collection.files.end());

  struct Kept {
    std::size_t index; // in collection.runs
    json record;
  };
  std::map<std::string, Kept> first_of; // by seed and difficulty
  for (const std::string& file : collection.files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    if (in)
      buffer << in.rdbuf();
    if (!in || in.bad()) {
      collection.error = fmt::format("cannot read {}", file);
      return collection;
    }
    const std::string text = buffer.str();
    std::size_t start = 0;
    for (std::size_t number = 1; start < text.size(); ++number) {
      const std::size_t end = text.find('\n', start);
      const bool complete = end != std::string::npos;
      const std::string line = text.substr(start, complete ? end - start : std::string::npos);
      start = complete ? end + 1 : text.size();
      if (is_blank(line))
        continue;
      const std::string origin = fmt::format("{}:{}", file, number);
      json record = json::parse(line, nullptr, false);
      if (record.is_discarded()) {
        if (!complete) {
          collection.notes.push_back(fmt::format(
              "{}: dropped a half-written last line (a task ended while writing it, or is "
              "writing it now; rerunning the task writes it again)",
              origin));
          continue;
        }
        collection.error = fmt::format("{}: not valid JSON", origin);
        return collection;
      }
      CollectedRun run;
      run.origin = origin;
      const std::string problem = read_case(record, run.key);
      if (!problem.empty()) {
        collection.error = fmt::format("{}: {}", origin, problem);
        return collection;
      }
      const std::string key = fmt::format("{} {} {}", run.key.seed, run.key.num_variables,
                                          run.key.clauses_per_thousand_variables);
      const auto seen = first_of.find(key);
      if (seen != first_of.end()) {
        ++collection.repeated;
        if (!same_result(seen->second.record, record))
          collection.notes.push_back(fmt::format(
              "{}: {} has another result than at {}; the first is kept (do these files come "
              "from different sweeps?)",
              origin, describe(run.key), collection.runs[seen->second.index].origin));
        continue;
      }
      run.line = line;
      while (!run.line.empty() && run.line.back() == '\r')
        run.line.pop_back();
      first_of.emplace(key, Kept{collection.runs.size(), std::move(record)});
      collection.runs.push_back(std::move(run));
    }
  }
  std::stable_sort(
      collection.runs.begin(), collection.runs.end(),
      [](const CollectedRun& a, const CollectedRun& b) { return case_before(a.key, b.key); });
  return collection;
}

std::string merged_lines(const Collection& collection) {
  std::string text;
  for (const CollectedRun& run : collection.runs) {
    text += run.line;
    text += '\n';
  }
  return text;
}

} // namespace zun::cluster
