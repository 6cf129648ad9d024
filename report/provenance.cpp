/*
 * Writes the HTML section that says how each configuration was set up and on what machines it ran.
 * recorded_of walks the runs and the sweep headers side by side and gathers, per configuration,
 * what the covering headers say; provenance_section puts that beside the configuration's own
 * settings, one table row each, and adds notes for runs that no header covers. Both depend on the
 * headers being in order of first_run and on run indices counting the kept runs over the files in
 * order.
 */
#include "report/provenance.hpp"

#include <limits>
#include <set>

#include "report/svg.hpp"

namespace zun::report {

namespace {

// The values, joined; "not recorded" when there are none.
std::string joined(const std::set<std::string>& values) {
  // The set has already sorted the values and removed duplicates, so the text does not depend on
  // the order of the runs.
  if (values.empty())
    return "not recorded";
  std::string out;
  for (const std::string& value : values)
    out += (out.empty() ? "" : "; ") + value;
  return out;
}

// Counts in units of 1024^3 bytes: 17179869184 bytes are 16 GiB.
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

// Escapes the text itself, so callers pass it raw; text escaped beforehand would show its entities
// on the page.
std::string cell(const std::string& text) {
  return "<td class=\"text\">" + escape_xml(text) + "</td>";
}

// What the headers say of each configuration's runs: machines, dates, job slots, and for a
// contender its command line and version.
struct Recorded {
  std::set<std::string> machines, started, jobs, commands, versions;
  std::uint64_t runs_without = 0; // runs no header covers
};

// Headers with no run between them (a merged file's, at its top) cover the runs after them
// together: each run takes every header of the block before it.
std::vector<Recorded> recorded_of(const RunSet& set, const Sources& sources) {
  std::vector<Recorded> recorded(set.configurations.size());
  const std::vector<HeaderAt>& headers = sources.headers;
  std::size_t block = 0, block_end = 0; // the block of headers [block, block_end) before the run
  for (std::size_t i = 0; i < set.runs.size(); ++i) {
    // Headers at runs 0, 0 and 5 form two blocks: runs 0 to 4 take the first two headers, runs
    // from 5 on the third. A header starts a new block when its first_run differs from that of the
    // current block. The indices only move forward, so one pass over both lists is enough.
    while (block_end < headers.size() && headers[block_end].first_run <= i) {
      if (block_end == block || headers[block_end].first_run != headers[block].first_run)
        block = block_end;
      ++block_end;
    }
    Recorded& into = recorded[set.runs[i].configuration];
    // The end_run test stops a file's headers from covering the runs of a later file that has
    // none. The first header can speak for its block, as the block's end is its file's end.
    if (block == block_end || i >= headers[block].end_run) {
      ++into.runs_without;
      continue;
    }
    const std::string& solver = set.configurations[set.runs[i].configuration].solver;
    for (std::size_t h = block; h < block_end; ++h) {
      const results::SweepHeader& header = headers[h].header;
      into.machines.insert(machine_text(header.machine));
      // Only the first ten characters, the date, are kept, so sweeps started on the same day show
      // as one entry.
      into.started.insert(header.started.substr(0, 10));
      into.jobs.insert(std::to_string(header.jobs));
      // A header may list several solvers; only the entry named like this run's solver counts, and
      // only when it has a command. A missing version still leaves a text, so the cell does not
      // read "not recorded".
      for (const results::SolverInfo& info : header.solvers)
        if (info.name == solver && info.command) {
          into.commands.insert(*info.command);
          into.versions.insert(info.version.value_or("did not answer --version"));
        }
    }
  }
  return recorded;
}

} // namespace

std::string provenance_section(const RunSet& set, const Sources& sources) {
  std::string out = "<section class=\"provenance\"><h2>Provenance</h2><div class=\"table-box\">"
                    "<table class=\"configurations\"><thead><tr><th>#</th><th>configuration</th>"
                    "<th>runs</th><th>solver</th><th>hyperparameters</th><th>fuel budget</th>"
                    "<th>timeout s</th><th>zun version</th><th>plug-in SHA-256</th>"
                    "<th>command</th><th>version</th><th>machine</th><th>run on</th>"
                    "<th>jobs</th></tr></thead><tbody>";
  const std::vector<Recorded> recorded = recorded_of(set, sources);
  bool any_without = false, any_with = false;
  std::vector<std::uint64_t> runs(set.configurations.size(), 0);
  for (const Run& run : set.runs)
    ++runs[run.configuration];
  for (std::size_t c = 0; c < set.configurations.size(); ++c) {
    const Configuration& configuration = set.configurations[c];
    out += "<tr><td>" + std::to_string(c + 1) + "</td>" + cell(configuration.label) + "<td>" +
           std::to_string(runs[c]) + "</td>" + cell(configuration.solver) +
           cell(configuration.hyperparameters.value_or("defaults")) +
           cell(fuel_text(configuration.fuel_budget)) + cell(joined(configuration.timeouts)) +
           cell(joined(configuration.zun_versions)) + "<td class=\"text hash\">" +
           escape_xml(joined(configuration.plugin_sha256s)) + "</td>";
    const Recorded& r = recorded[c];
    // Commands and versions are shown for contenders only; a plug-in configuration is identified
    // by its zun version and SHA-256 columns.
    const bool contender = configuration.solver != results::plugin_solver;
    out += cell(contender ? joined(r.commands) : "the plug-in") +
           cell(contender ? joined(r.versions) : "-") + cell(joined(r.machines)) +
           cell(joined(r.started)) + cell(joined(r.jobs)) + "</tr>";
    // A configuration with 10 runs, 4 of them uncovered, sets both flags, and the notes below then
    // say "some of the runs". One without runs sets neither.
    any_without = any_without || r.runs_without > 0;
    any_with = any_with || r.runs_without < runs[c];
  }
  out += "</tbody></table></div><ul>";
  if (any_with)
    out += "<li>Machines, dates (UTC) and job slots: as the sweeps recorded them when they "
           "started.</li>";
  // Runs without a sweep's header: the report's own machine and the files' dates, labelled so.
  if (any_without) {
    out += "<li>Machine: not recorded with " + std::string(any_with ? "some of " : "") +
           "the runs; the machine writing this report is " +
           escape_xml(machine_text(sources.report_machine)) + ".</li>";
    if (!sources.files_written.empty())
      out += "<li>Runs made: not recorded with " + std::string(any_with ? "some of " : "") +
             "the runs; the results files were last written " + escape_xml(sources.files_written) +
             ".</li>";
  }
  for (const std::string& note : sources.notes)
    out += "<li>" + escape_xml(note) + "</li>";
  std::string files;
  for (const std::string& file : sources.files)
    files += (files.empty() ? "" : ", ") + file;
  // The file names are joined raw and escaped once, here.
  out += "<li>Results files: " + escape_xml(files) + ".</li></ul></section>";
  return out;
}

} // namespace zun::report
