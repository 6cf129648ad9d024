/*
 * Builds an HTML table with one row per configuration, followed by a list of notes on where the
 * results came from, and probes the running machine for the figures it prints there. Facts that
 * may vary from run to run are gathered by scanning the set's runs, whereas the settings that
 * define a configuration are read from it directly. A probe that fails leaves its optional empty,
 * and the text helpers then write "unknown" in its place. Labels, notes and file names are escaped
 * as they enter the page.
 */
#include "report/provenance.hpp"

#include <unistd.h>

#include <fstream>
#include <limits>
#include <set>

#include "report/svg.hpp"

namespace zun::report {

namespace {

using results::RunRecord;

// The distinct values of one field over a configuration's runs, joined; "not recorded" when
// no run has it.
template <class Get> std::string distinct(const RunSet& set, std::size_t configuration, Get get) {
  // The set sorts and drops duplicates, so the joined text does not depend on the order of the
  // runs. Sorting is by text: timeouts of 5 and 10 come out with 10 first.
  std::set<std::string> values;
  for (const Run& run : set.runs)
    if (run.configuration == configuration)
      if (const std::optional<std::string> value = get(*run.record))
        values.insert(*value);
  if (values.empty())
    return "not recorded";
  std::string out;
  for (const std::string& value : values)
    out += (out.empty() ? "" : ", ") + value;
  return out;
}

// An absent number is passed on as nullopt, which lets distinct skip that run instead of listing
// an empty value.
template <class T> std::optional<std::string> number_text(const std::optional<T>& value) {
  return value ? std::optional(format_number(double(*value))) : std::nullopt;
}

// Divides by 1024 three times over: 17179869184 bytes give 16.
std::string memory_text(std::uint64_t bytes) {
  return format_number(double(bytes) / (1024.0 * 1024 * 1024)) + " GiB";
}

std::string machine_text(const Machine& m) {
  return (m.cpu_model ? *m.cpu_model : "CPU model unknown") + ", " +
         (m.cores ? std::to_string(*m.cores) + " cores" : "cores unknown") + ", " +
         (m.memory_bytes ? memory_text(*m.memory_bytes) + " memory" : "memory unknown");
}

// The budget as given; the largest one, zun's default, is no limit.
std::string fuel_text(const std::optional<std::int64_t>& budget) {
  if (!budget)
    return "none";
  if (*budget == std::numeric_limits<std::int64_t>::max())
    return std::to_string(*budget) + " (no limit)";
  return std::to_string(*budget);
}

std::string cell(const std::string& text) {
  return "<td class=\"text\">" + escape_xml(text) + "</td>";
}

} // namespace

Machine this_machine() {
  Machine machine;
  std::ifstream cpuinfo("/proc/cpuinfo");
  // Stops at the first name found, since the file repeats it for each logical CPU.
  for (std::string line; !machine.cpu_model && std::getline(cpuinfo, line);)
    if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos)
      machine.cpu_model = line.substr(line.find_first_not_of(" \t", line.find(':') + 1));
  // sysconf returns -1 when it cannot tell, and cores then stays empty.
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
      // Extraction stops right after the number. Without skipping the rest of the line, the unit
      // "kB" would be read as the next key and the number after it would fail to parse, ending the
      // loop early.
      meminfo.ignore(1 << 20, '\n');
    }
  return machine;
}

std::string provenance_section(const RunSet& set, const Sources& sources) {
  std::string out = "<section class=\"provenance\"><h2>Provenance</h2><div class=\"table-box\">"
                    "<table class=\"configurations\"><thead><tr><th>#</th><th>configuration</th>"
                    "<th>runs</th><th>solver</th><th>hyperparameters</th><th>fuel budget</th>"
                    "<th>timeout s</th><th>zun version</th><th>plug-in SHA-256</th>"
                    "</tr></thead><tbody>";
  // Indexing by run.configuration relies on group_runs, which gives each run an index into
  // set.configurations.
  std::vector<std::uint64_t> runs(set.configurations.size(), 0);
  for (const Run& run : set.runs)
    ++runs[run.configuration];
  for (std::size_t c = 0; c < set.configurations.size(); ++c) {
    const Configuration& configuration = set.configurations[c];
    // Shown from 1, the same number that --scatter accepts for this configuration.
    out += "<tr><td>" + std::to_string(c + 1) + "</td>" + cell(configuration.label) + "<td>" +
           std::to_string(runs[c]) + "</td>" + cell(configuration.solver) +
           cell(configuration.hyperparameters.value_or("defaults")) +
           cell(fuel_text(configuration.fuel_budget)) +
           cell(distinct(set, c, [](const RunRecord& r) { return number_text(r.timeout); })) +
           cell(distinct(set, c, [](const RunRecord& r) { return r.zun_version; })) +
           "<td class=\"text hash\">" +
           escape_xml(distinct(set, c, [](const RunRecord& r) { return r.plugin_sha256; })) +
           "</td></tr>";
  }
  out += "</tbody></table></div><ul>";
  // The records hold no machine and no date: they are the report's own, labelled so.
  out += "<li>Machine: not recorded with the runs; the machine writing this report is " +
         escape_xml(machine_text(sources.report_machine)) + ".</li>";
  if (!sources.files_written.empty())
    out += "<li>Runs made: not recorded with the runs; the results files were last written " +
           escape_xml(sources.files_written) + ".</li>";
  for (const std::string& note : sources.notes)
    out += "<li>" + escape_xml(note) + "</li>";
  std::string files;
  for (const std::string& file : sources.files)
    files += (files.empty() ? "" : ", ") + file;
  out += "<li>Results files: " + escape_xml(files) + ".</li></ul></section>";
  return out;
}

} // namespace zun::report
