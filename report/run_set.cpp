/*
 * Builds a RunSet from run records fed in one at a time. add stores a compact Run with indices
 * into shared lists of families, instances, configurations and timeouts, and sets aside what one
 * record cannot settle: runs that did not start and claims of unsatisfiability. finish, called
 * after the last record, settles these, sorts the families, writes the labels and hands the set
 * over, leaving an empty builder. Until then the family indices follow first appearance, and so do
 * the instance and configuration indices, which finish leaves as they are. The comparison
 * natural_less orders digit runs by their value.
 */
#include "report/run_set.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "report/svg.hpp"
#include "sweep/summary.hpp"

namespace zun::report {

namespace {

using results::RunRecord;

// A recorded family wins over the rest, then the size of a generated instance, then the folder of
// its path: a/b/x.cnf gives a/b, and x.cnf without a folder gives a dot, as an empty family does.
std::string family_of(const RunRecord& record) {
  if (record.family)
    return record.family->empty() ? "." : *record.family;
  if (record.generated())
    return "generated n = " + std::to_string(record.num_variables);
  if (record.instance) {
    const std::string folder = std::filesystem::path(*record.instance).parent_path().string();
    return folder.empty() ? "." : folder;
  }
  return "unnamed";
}

// This text is what tells instances apart in the set, so a generated one needs its seed in it.
// Records with neither a path nor a hash share the name \"unnamed\".
std::string instance_of(const RunRecord& record) {
  if (record.generated())
    return "n = " + std::to_string(record.num_variables) + ", clauses per variable = " +
           format_number(record.clauses_per_thousand_variables / 1000.0) + ", seed " + record.seed;
  if (record.instance)
    return *record.instance;
  return record.instance_sha256.value_or("unnamed");
}

// A hyperparameter text as settings: its top-level keys and their values as written, or the
// whole text under the key "" when it is not a JSON object.
std::map<std::string, std::string> settings_of(const std::optional<std::string>& text) {
  std::map<std::string, std::string> settings;
  if (!text)
    return settings;
  // With exceptions switched off, text that is not valid JSON gives a discarded value, which is no
  // object and takes the branch below.
  const nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
  if (!parsed.is_object()) {
    settings[""] = *text;
    return settings;
  }
  // Strings lose their quotes here, so the text \"1\" and the number 1 read the same and may lead
  // to equal labels, which get numbered later.
  for (const auto& [key, value] : parsed.items())
    settings[key] = value.is_string() ? value.get<std::string>() : value.dump();
  return settings;
}

std::string fuel_label(const std::optional<std::int64_t>& budget) {
  // The largest 64-bit value counts as no limit, like an absent budget.
  if (!budget || *budget == std::numeric_limits<std::int64_t>::max())
    return "no fuel limit";
  return "fuel " + format_number(double(*budget));
}

// Labels name the solver and, of the settings (hyperparameter keys, fuel, workers, restarts), only
// those in
// which configurations of the same solver differ; one that sets none of the hyperparameters the
// others differ in says "(defaults)". Labels that still coincide get their number.
void label_configurations(std::vector<Configuration>& configurations) {
  std::vector<std::map<std::string, std::string>> settings;
  for (const Configuration& c : configurations)
    settings.push_back(settings_of(c.hyperparameters));
  for (std::size_t i = 0; i < configurations.size(); ++i) {
    Configuration& c = configurations[i];
    std::set<std::string> differing_keys;
    bool other_fuel = false, other_workers = false, other_restarts = false;
    for (std::size_t j = 0; j < configurations.size(); ++j) {
      const Configuration& d = configurations[j];
      if (d.solver != c.solver)
        continue;
      other_fuel |= d.fuel_budget != c.fuel_budget;
      other_workers |= d.workers != c.workers;
      other_restarts |= d.restarts != c.restarts;
      // Both maps are walked, so that a key set on one side only is found as well.
      for (const auto* pair : {&settings[i], &settings[j]})
        for (const auto& [key, value] : *pair) {
          const auto mine = settings[i].find(key), theirs = settings[j].find(key);
          if (mine == settings[i].end() || theirs == settings[j].end() ||
              mine->second != theirs->second)
            differing_keys.insert(key);
        }
    }
    // With a=1, b=2 against a=1, b=3 of the same solver, only b differs and the labels end in b=2
    // and b=3.
    std::string shown;
    for (const std::string& key : differing_keys)
      if (const auto found = settings[i].find(key); found != settings[i].end())
        shown += " " + (key.empty() ? found->second : key + "=" + found->second);
    if (shown.empty() && !differing_keys.empty())
      shown = " (defaults)";
    if (other_fuel)
      shown += " " + fuel_label(c.fuel_budget);
    if (other_workers)
      shown += " " + std::to_string(c.workers) + (c.workers == 1 ? " worker" : " workers");
    if (other_restarts)
      shown += c.restarts ? " restarts" : " one run";
    c.label = c.solver + shown;
  }
  // The first of several equal labels stays plain and later ones get their position counted from
  // 1: three equal ones end as the plain label, #2 and #3.
  for (std::size_t i = 0; i < configurations.size(); ++i)
    for (std::size_t j = i + 1; j < configurations.size(); ++j)
      if (configurations[j].label == configurations[i].label)
        configurations[j].label += " #" + std::to_string(j + 1);
}

// The configuration an unstarted run (invalid input) belongs to: the first of its solver whose
// settings agree with what the record does say; none when its solver has no other.
std::optional<std::size_t> home_of(const RunRecord& record,
                                   const std::vector<Configuration>& configurations) {
  // Only the solver must be known; the other fields are compared when the record states them, so a
  // record that says little matches the first configuration of its solver.
  for (std::size_t c = 0; c < configurations.size(); ++c) {
    const Configuration& configuration = configurations[c];
    if (configuration.solver == record.solver &&
        (!record.hyperparameters_recorded ||
         record.hyperparameters == configuration.hyperparameters) &&
        (!record.fuel_budget || record.fuel_budget == configuration.fuel_budget) &&
        (!record.portfolio || record.workers() == configuration.workers) &&
        (!record.restarts || configuration.restarts))
      return c;
  }
  return std::nullopt;
}

bool never_started(const RunRecord& record) {
  return record.outcome == results::Outcome::invalid_input;
}

} // namespace

std::string_view column_title(Column column) {
  return results::column_row(column).title;
}

bool natural_less(std::string_view a, std::string_view b) {
  // Both start alike up to their first difference; the comparison can begin at the start of the
  // token holding it (the digit run it falls in), as the tokens before compare equal. Names of one
  // sweep share long prefixes ("n = 50, clauses per variable = 4, seed ..."): sorting 10^6 of them
  // walked those prefixes token by token.
  std::size_t i = std::size_t(
      std::mismatch(a.begin(), a.begin() + std::ptrdiff_t(std::min(a.size(), b.size())), b.begin())
          .first -
      a.begin());
  // Steps back to the start of the number. For 1001 against 12 the rests 001 and 2 would compare
  // as 1 and 2 and put 1001 first; as whole numbers, four digits beat two.
  while (i > 0 && std::isdigit(static_cast<unsigned char>(a[i - 1])))
    --i;
  std::size_t j = i;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) &&
        std::isdigit(static_cast<unsigned char>(b[j]))) {
      const std::size_t i0 = i, j0 = j;
      while (i < a.size() && std::isdigit(static_cast<unsigned char>(a[i])))
        ++i;
      while (j < b.size() && std::isdigit(static_cast<unsigned char>(b[j])))
        ++j;
      std::string_view x(a.data() + i0, i - i0), y(b.data() + j0, j - j0);
      // A run of zeros becomes empty, since the search then returns npos and the size caps it.
      x.remove_prefix(std::min(x.find_first_not_of('0'), x.size()));
      y.remove_prefix(std::min(y.find_first_not_of('0'), y.size()));
      // Without leading zeros the longer number is the larger, and at equal length text order is
      // numeric order. Nothing is converted, so long digit runs cannot overflow.
      if (x.size() != y.size())
        return x.size() < y.size();
      if (x != y)
        return x < y;
    } else {
      if (a[i] != b[j])
        return a[i] < b[j];
      ++i, ++j;
    }
  }
  // One text has ended; the one with nothing left goes first, as a before a1.
  if (a.size() - i != b.size() - j)
    return a.size() - i < b.size() - j;
  // Keeps different texts from comparing equal: a01 goes before a1.
  return a < b; // equal but for leading zeros
}

std::uint32_t RunSetBuilder::configuration_of(const RunRecord& record) {
  ConfigurationKey key{record.solver, record.hyperparameters, record.fuel_budget, record.workers(),
                       record.restarts.has_value()};
  // The index offered is the position the new configuration takes in the push_back below. For a
  // known key try_emplace changes nothing and returns the earlier index.
  const auto [found, added] =
      configurations_.try_emplace(key, std::uint32_t(set_.configurations.size()));
  if (added)
    set_.configurations.push_back({std::get<0>(key),
                                   std::get<1>(key),
                                   std::get<2>(key),
                                   std::get<3>(key),
                                   std::get<4>(key),
                                   "",
                                   {},
                                   {},
                                   {}});
  return found->second;
}

void RunSetBuilder::note_values(std::size_t configuration, const RunRecord& record) {
  Configuration& c = set_.configurations[configuration];
  if (record.timeout)
    c.timeouts.insert(format_number(*record.timeout));
  if (record.zun_version)
    c.zun_versions.insert(*record.zun_version);
  if (record.plugin_sha256)
    c.plugin_sha256s.insert(*record.plugin_sha256);
}

// Copies text into large blocks and keeps a view of it. A filled block is not reallocated, so
// earlier views stay valid as the list grows.
void TextList::push_back(std::string_view text) {
  constexpr std::size_t block = std::size_t{1} << 20;
  // Text that does not fit starts a new block, and the rest of the old one stays unused. Text
  // longer than a block gets one of its own size.
  if (blocks_.empty() || text.size() > room_) {
    last_size_ = std::max(block, text.size());
    blocks_.push_back(std::make_unique<char[]>(last_size_));
    room_ = last_size_;
  }
  // The used part of the block is its size less the room left: after texts of 10 and 5 bytes the
  // next starts at offset 15.
  char* at = blocks_.back().get() + (last_size_ - room_);
  std::copy(text.begin(), text.end(), at);
  room_ -= text.size();
  views_.emplace_back(at, text.size());
}

// Returns the index of text in texts, appending it when new, through a hash table with linear
// probing. A slot holds the index plus 1, and 0 marks it empty. The same texts must be passed on
// each call, as the slots refer to positions in it.
template <class Texts>
std::uint32_t RunSetBuilder::TextIndex::of(std::string_view text, Texts& texts) {
  const std::hash<std::string_view> hash;
  // Keeps at least half of the slots empty, so that probing ends. With 16 slots, a call that finds
  // eight texts held gives 18 > 16 and doubles them. Sizes stay powers of two, which the mask
  // needs.
  if (2 * (texts.size() + 1) > slots_.size()) {
    slots_.assign(std::max<std::size_t>(16, 2 * slots_.size()), 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::uint32_t t = 0; t < texts.size(); ++t) {
      std::size_t at = hash(texts[t]) & mask;
      while (slots_[at] != 0)
        at = (at + 1) & mask;
      slots_[at] = t + 1;
    }
  }
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = hash(text) & mask;
  for (; slots_[at] != 0; at = (at + 1) & mask)
    if (texts[slots_[at] - 1] == text)
      return slots_[at] - 1;
  if constexpr (std::is_same_v<Texts, TextList>)
    texts.push_back(text);
  else
    texts.emplace_back(text);
  // The search stopped at this empty slot; after the append the size is the new index plus 1.
  slots_[at] = std::uint32_t(texts.size());
  return slots_[at] - 1;
}

void RunSetBuilder::add(const RunRecord& record) {
  Run run;
  run.wall_seconds = record.wall_seconds;
  // The flag tells a run that used 0 fuel from one that reported none.
  run.has_fuel_used = record.fuel_used.has_value();
  run.fuel_used = record.fuel_used.value_or(0);
  run.has_memory = record.memory.has_value();
  run.memory_max = record.memory ? record.memory->max : 0;
  run.generated = record.generated();
  run.num_variables = record.num_variables;
  run.clauses_per_thousand_variables = record.clauses_per_thousand_variables;
  run.outcome = record.outcome;
  run.unsatisfiable = record.unsatisfiable;
  if (record.timeout)
    run.timeout =
        1 + timeouts_.try_emplace(*record.timeout, std::uint32_t(timeouts_.size())).first->second;
  run.family = families_.of(family_of(record), set_.families);
  run.instance = instances_.of(instance_of(record), set_.instances);
  // The column as far as this run tells; a claim of unsatisfiability waits for finish, which
  // knows every instance solved.
  static const results::SolvedInstances none_yet(std::vector<RunRecord>{});
  run.column = results::run_column(record, none_yet);
  if (record.solved() || run.column == Column::unsatisfiable) {
    // The solving run may come after the claim it contradicts, so claims are kept with their run's
    // index and compared by digest in finish.
    const results::Digest128 identity = results::digest_of(results::instance_identity(record));
    if (record.solved())
      solved_.insert(identity);
    else
      claims_.emplace_back(set_.runs.size(), identity);
  }
  // Configurations of the runs that started, in order of first appearance; a run that never
  // started says too little of its settings to make one of its own unless its solver has none.
  if (never_started(record)) {
    unstarted_.emplace_back(set_.runs.size(), record);
  } else {
    run.configuration = configuration_of(record);
    note_values(run.configuration, record);
  }
  // Must come after the steps above, which use the size of the list as the index of this run.
  set_.runs.push_back(run);
}

RunSet RunSetBuilder::finish() {
  // Needs the configurations of all started runs. One created here can be the home of later
  // unstarted runs of its solver, and it must exist before the labels are written.
  for (const auto& [r, record] : unstarted_) {
    const std::optional<std::size_t> home = home_of(record, set_.configurations);
    set_.runs[r].configuration = home ? std::uint32_t(*home) : configuration_of(record);
    note_values(set_.runs[r].configuration, record);
  }
  for (const auto& [r, identity] : claims_)
    if (solved_.contains(identity))
      set_.runs[r].column = Column::wrong;
  // Families in natural order, the runs' indices with them.
  std::vector<std::uint32_t> order(set_.families.size()), rank(set_.families.size());
  for (std::uint32_t f = 0; f < order.size(); ++f)
    order[f] = f;
  std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
    return natural_less(set_.families[a], set_.families[b]);
  });
  std::vector<std::string> families;
  for (std::uint32_t f = 0; f < order.size(); ++f)
    rank[order[f]] = f, families.push_back(std::move(set_.families[order[f]]));
  set_.families = std::move(families);
  for (Run& run : set_.runs)
    run.family = rank[run.family];
  // Puts the timeouts back in order of first appearance, which the indices in the runs refer to.
  set_.timeouts.resize(timeouts_.size());
  for (const auto& [seconds, index] : timeouts_)
    set_.timeouts[index] = seconds;
  // Labels depend on how configurations of a solver differ, so they wait until the list is
  // complete.
  label_configurations(set_.configurations);
  RunSet out = std::move(set_);
  *this = RunSetBuilder();
  return out;
}

// The order of the records matters: it fixes the numbers of the configurations and instances.
RunSet group_runs(const std::vector<RunRecord>& records) {
  RunSetBuilder builder;
  for (const RunRecord& record : records)
    builder.add(record);
  return builder.finish();
}

} // namespace zun::report
