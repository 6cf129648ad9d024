// The subcommands of zun. Each adds itself to the app in the same way: its options, stored in
// arguments it owns, and its handler, which runs once the command line is parsed and leaves the
// command's exit code in exit_code.
#pragma once

namespace CLI {
class App;
}

namespace zun::cli {

void add_solve_command(CLI::App& app, int& exit_code);
void add_verify_command(CLI::App& app, int& exit_code);
void add_bench_command(CLI::App& app, int& exit_code); // with its --slurm part (slurm_bench)
void add_collect_command(CLI::App& app, int& exit_code);
void add_check_command(CLI::App& app, int& exit_code);
void add_report_command(CLI::App& app, int& exit_code);
void add_generate_command(CLI::App& app, int& exit_code);
void add_help_command(CLI::App& app, int& exit_code);

} // namespace zun::cli
