// The exit codes of zun, one meaning each (also in zun --help and the README): what a command
// ends with, and what a host failure (io/result.hpp) carries.
#pragma once

namespace zun {

enum ExitCode : int {
  exit_not_solved = 0,    // the run ended without a verified solution: s UNKNOWN
  exit_not_satisfied = 1, // zun verify: the assignment leaves a clause unsatisfied
  exit_usage = 2,         // the command line is wrong
  exit_bad_input = 3,     // the formula, seed or difficulty is unusable, or the challenge invalid
  exit_plugin_unloadable = 4, // the plug-in cannot be loaded or speaks another ABI version
  exit_plugin_failed = 5,     // the plug-in crashed, returned an error or ended its process itself
  exit_system = 6,            // the host could not start a worker or write its output
  exit_solved = 10,           // a saved solution satisfies every clause: s SATISFIABLE
  exit_unsatisfiable = 20,    // cleaning and unit propagation derive an empty clause
};

inline constexpr const char* exit_code_help =
    "Exit codes:\n"
    "  10  solved: the last saved assignment satisfies every clause (s SATISFIABLE)\n"
    "  20  unsatisfiable: clause cleaning and unit propagation derive an empty clause\n"
    "      (s UNSATISFIABLE)\n"
    "   0  not solved: no satisfying save, fuel exhausted or timed out (s UNKNOWN); success of\n"
    "      verify, bench, report, generate and help\n"
    "   1  verify: the assignment leaves a clause unsatisfied\n"
    "   2  bad command line\n"
    "   3  bad input: unreadable or malformed formula file, bad seed or difficulty, invalid "
    "challenge\n"
    "   4  the plug-in cannot be loaded (missing, not a Zun plug-in, other ABI version)\n"
    "   5  the plug-in failed: it crashed, ran out of memory, returned an error or ended its own "
    "process\n"
    "   6  system error: a worker process could not be started, output not written, or the\n"
    "      host itself ran out of memory\n"
    " 128+N solve, bench: interrupted by signal N (SIGINT 130, SIGTERM 143, SIGXCPU 152);\n"
    "      what was known is printed (s UNKNOWN; a sweep's summary)\n";

} // namespace zun
