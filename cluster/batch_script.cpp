#include "cluster/batch_script.hpp"

#include <cassert>

#include <fmt/format.h>

namespace zun::cluster {

namespace {

// Characters that mean nothing to a shell or to sbatch's #SBATCH reader, so the common options
// and paths stay readable.
bool plain_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_-+=:,./@%").find(c) != std::string_view::npos;
}

bool plain_word(std::string_view text) {
  if (text.empty())
    return false;
  for (char c : text)
    if (!plain_character(c))
      return false;
  return true;
}

// Slurm expands %A, %a, %j, ... in --output names; %% is a literal %.
std::string output_pattern_literal(std::string_view text) {
  std::string literal;
  for (char c : text) {
    literal += c;
    if (c == '%')
      literal += '%';
  }
  return literal;
}

// The offset of the first byte below 0x20 or 0x7f (DEL), npos when there is none.
std::size_t control_character_at(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f)
      return i;
  }
  return std::string_view::npos;
}

// The sbatch spellings of --array: --array, --array=..., and as sbatch takes any abbreviation
// of a long option, --arr=... and the like; -a, -a....
bool sets_array(std::string_view option) {
  if (option.starts_with("--")) {
    const std::string_view name = option.substr(2, option.find('=') - 2);
    return !name.empty() && std::string_view("array").starts_with(name);
  }
  return option.starts_with("-a");
}

} // namespace

std::string shard_file_name(std::uint32_t task) {
  return fmt::format("shard-{}.jsonl", task);
}

std::uint32_t shard_count(const SweepJob& job) {
  return job.shards == 0 ? job.tasks : job.shards;
}

std::string check_slurm_option(std::string_view option) {
  if (option.empty())
    return "an sbatch option cannot be empty";
  if (const std::size_t at = control_character_at(option); at != std::string_view::npos)
    return fmt::format("the sbatch option {} holds a control character (byte {:#04x} at "
                       "offset {}); give one option as one word on one line",
                       at == 0 ? std::string("text") : fmt::format("'{}...'", option.substr(0, at)),
                       static_cast<unsigned char>(option[at]), at);
  if (option.front() != '-')
    return fmt::format("'{}' is not an sbatch option (those start with '-'); write one "
                       "option as one word, e.g. --slurm-option=--time=01:00:00",
                       option);
  if (sets_array(option))
    return fmt::format("'{}': the job array is the shard layout; set the number of array tasks "
                       "with --slurm-tasks",
                       option);
  return "";
}

std::string check_results_folder(std::string_view path) {
  if (const std::size_t at = control_character_at(path); at != std::string_view::npos)
    return fmt::format("the results folder's path holds a control character (byte {:#04x} at "
                       "offset {}), which the batch script's #SBATCH lines cannot carry",
                       static_cast<unsigned char>(path[at]), at);
  return "";
}

std::string shell_word(std::string_view text) {
  if (plain_word(text))
    return std::string(text);
  std::string word = "'";
  for (char c : text) {
    if (c == '\'')
      word += "'\\''";
    else
      word += c;
  }
  word += '\'';
  return word;
}

std::string sbatch_word(std::string_view text) {
  if (plain_word(text))
    return std::string(text);
  // Within double quotes sbatch keeps blanks and '#'; a backslash escapes the next character.
  // (A backslash before a blank outside quotes does not keep the word together.)
  std::string word = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\')
      word += '\\';
    word += c;
  }
  word += '"';
  return word;
}

std::string batch_script(const SweepJob& job) {
  const std::uint32_t shards = shard_count(job);
  assert(job.tasks >= 1 && job.jobs_per_task >= 1 && shards >= job.tasks);
  assert(check_results_folder(job.results_folder).empty());
  const std::uint32_t last_task = first_task + job.tasks - 1;
  const std::string script_path = job.results_folder + "/" + script_file_name;
  std::string text;
  auto line = [&text](std::string_view content) {
    text += content;
    text += '\n';
  };
  line("#!/bin/sh");
  if (shards == job.tasks) {
    line(fmt::format(
        "# A zun bench sweep as a Slurm job array of {} tasks: task I runs shard I/{} of "
        "the sweep",
        job.tasks, shards));
    line("# and appends its runs to shard-I.jsonl beside this script, one JSON line per run.");
  } else {
    line(fmt::format("# A zun bench sweep of {} shards as a Slurm job array of {} tasks: task I "
                     "runs shards",
                     shards, job.tasks));
    line(fmt::format("# I, I+{}, I+{}, ... below {} of the sweep one after another, appending the "
                     "runs of shard S",
                     job.tasks, 2 * std::uint64_t{job.tasks}, shards));
    line("# to shard-S.jsonl beside this script, one JSON line per run.");
  }
  line("# Every task runs with --resume, so a task that is rerun (killed part-way, or run twice)");
  line("# keeps its finished runs and repeats none of them.");
  line("#");
  line(fmt::format("#   submit:       sbatch {}", shell_word(script_path)));
  line(fmt::format("#   rerun task I: sbatch --array=I {}", shell_word(script_path)));
  line(fmt::format("#   merge:        zun collect {}", shell_word(job.results_folder)));
  line(fmt::format("#SBATCH --job-name={}", sbatch_word(job.job_name)));
  line(job.throttle == 0
           ? fmt::format("#SBATCH --array={}-{}", first_task, last_task)
           : fmt::format("#SBATCH --array={}-{}%{}", first_task, last_task, job.throttle));
  // The task's environment is the user's login environment on the node, not a copy of the
  // submitting shell's: the script names everything the sweep needs.
  line("#SBATCH --export=NONE");
  line("#SBATCH --ntasks=1");
  line(fmt::format("#SBATCH --cpus-per-task={}", job.jobs_per_task));
  line(fmt::format("#SBATCH --chdir={}", sbatch_word(job.results_folder)));
  line(fmt::format("#SBATCH --output={}",
                   sbatch_word(output_pattern_literal(job.results_folder) + "/slurm-%A_%a.out")));
  for (const std::string& option : job.slurm_options)
    line(fmt::format("#SBATCH {}", sbatch_word(option)));
  line("set -eu");
  line("task=${SLURM_ARRAY_TASK_ID:?this script is a Slurm job array: submit it with sbatch}");
  // With one shard per task the task is the shard and zun replaces the shell; with more, the
  // shell runs them in turn and stops at the first that fails (set -e), whose exit status the
  // task ends with; a rerun resumes every shard where it stopped.
  const bool one_shard = shards == job.tasks;
  const std::string shard = one_shard ? "task" : "shard";
  const std::string indent = one_shard ? "" : "  ";
  if (!one_shard) {
    line("shard=$task");
    line(fmt::format("while [ \"$shard\" -lt {} ]; do", shards));
  }
  text += indent + (one_shard ? "exec " : "") + shell_word(job.zun) + " bench";
  // One option per line, with its value.
  for (const std::string& argument : job.sweep_arguments)
    text += (argument.starts_with("--") ? " \\\n  " + indent : " ") + shell_word(argument);
  text += fmt::format(" \\\n  {0}--jobs {1} --shard \"${2}/{3}\" --resume \\\n  {0}--out "
                      "{4}/shard-\"${2}\".jsonl\n",
                      indent, job.jobs_per_task, shard, shards, shell_word(job.results_folder));
  if (!one_shard) {
    line(fmt::format("  shard=$((shard + {}))", job.tasks));
    line("done");
  }
  return text;
}

} // namespace zun::cluster
