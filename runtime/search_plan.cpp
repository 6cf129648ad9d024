/*
 * Links the host to vorant's own search planner. Hyperparameter text is parsed into a JSON object
 * and goes to the planner with the challenge's clause and variable counts; simplify_for_plan then
 * refines a plan already made. The key table hyperparameter_keys also drives the warnings, the key
 * lists in messages and the keys that a search budget is written to.
 */
#include "runtime/search_plan.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zun::host {

namespace {

using vorant::hyperparameter_keys;

// The text as vorant's entry reads it: one JSON object, or nothing.
std::optional<vorant::HyperparameterMap> read_object(const std::string& text) {
  // With exceptions turned off, malformed text comes back as a discarded value, which the next
  // test catches.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object())
    return std::nullopt;
  // get_ref throws on a value of another type, so the is_object test has to come first.
  return std::move(parsed.get_ref<nlohmann::json::object_t&>());
}

std::string json_quoted(std::string_view key) {
  // Escapes non-ASCII characters and replaces invalid UTF-8, on which dump would otherwise throw.
  return nlohmann::json(key).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// "a, b and c": what describe says of each row that passes.
template <class Pass, class Describe> std::string key_list(Pass pass, Describe describe) {
  std::vector<std::string> items;
  for (const vorant::HyperparameterKey& row : hyperparameter_keys)
    if (pass(row))
      items.push_back(describe(row));
  std::string text;
  // The test for i == 0 comes first, so one item stands alone; two give "a and b", three "a, b and
  // c".
  for (std::size_t i = 0; i < items.size(); ++i)
    text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  return text;
}

std::string key_name(const vorant::HyperparameterKey& row) {
  return std::string(row.key);
}

bool every_key(const vorant::HyperparameterKey&) {
  return true;
}

// The keys each path reads first, which --search-fuel sets.
bool first_of_its_path(const vorant::HyperparameterKey& row) {
  // Compares addresses, not contents: row must be the table's own element, and a copy of it would
  // never match.
  return &vorant::budget_key(row.path) == &row;
}

} // namespace

std::optional<SearchPlan> plan_search(const satisfiability::Challenge& challenge,
                                      const std::optional<std::string>& hyperparameters) {
  vorant::OptionalHyperparameters map;
  if (hyperparameters) {
    map = read_object(*hyperparameters);
    if (!map)
      return std::nullopt;
  }
  SearchPlan plan;
  // Assigns the base part alone; what the host's type adds keeps its initial values.
  static_cast<vorant::SearchPlan&>(plan) =
      vorant::plan_search(challenge.clauses.size(), challenge.num_variables, map);
  return plan;
}

void simplify_for_plan(SearchPlan& plan, const satisfiability::Challenge& challenge) {
  const vorant::SimplifiedPlan simplified = vorant::plan_flip_limit(plan, challenge);
  plan.simplified = true;
  plan.refuted = simplified.refuted;
  plan.max_flips = simplified.max_flips;
}

std::vector<std::string> hyperparameter_warnings(const std::string& text) {
  std::vector<std::string> warnings;
  const auto map = read_object(text);
  // An empty list therefore doesn't prove that the text is an object.
  if (!map)
    return warnings;
  for (const auto& [key, value] : *map) {
    const vorant::HyperparameterKey* row = vorant::find_hyperparameter_key(key);
    if (!row)
      warnings.push_back(fmt::format("--hyperparameters: vorant does not read the key {} (it "
                                     "reads {})",
                                     json_quoted(key), key_list(every_key, key_name)));
    else if (!value.is_number())
      warnings.push_back(fmt::format(
          "--hyperparameters: {} is a JSON {}, not a number: vorant takes its default budget "
          "instead{}",
          json_quoted(key), value.type_name(),
          row->fallback.empty() ? "" : fmt::format(" (and does not consult {})", row->fallback)));
  }
  return warnings;
}

Result<std::string> with_search_fuel(const std::optional<std::string>& text, double budget) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  if (text) {
    object = nlohmann::ordered_json::parse(*text, nullptr, false);
    if (object.is_discarded() || !object.is_object())
      return Failure{
          exit_usage,
          "--search-fuel adds its keys to --hyperparameters, which is not one JSON object"};
    // Any key of the table is refused, not just those set below, so the budget neither overwrites
    // nor competes with one the user named.
    for (const vorant::HyperparameterKey& row : hyperparameter_keys)
      if (object.contains(std::string(row.key)))
        return failure(exit_usage,
                       "--search-fuel sets {}, and --hyperparameters names {} too: give the budget "
                       "once",
                       key_list(first_of_its_path, key_name), row.key);
  }
  // Each path's first key gets the same budget, beside whatever other keys the text held.
  for (const vorant::HyperparameterKey& row : hyperparameter_keys)
    if (first_of_its_path(row))
      object[std::string(row.key)] = budget;
  return object.dump();
}

std::string search_fuel_keys() {
  return key_list(first_of_its_path, [](const vorant::HyperparameterKey& row) {
    return fmt::format("{} ({} path)", row.key, vorant::path_name(row.path));
  });
}

} // namespace zun::host
