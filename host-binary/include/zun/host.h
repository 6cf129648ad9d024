/*
 * The Zun host ABI: the host's rules as one shared library (libzun_host.so) for any language's
 * binding. It reads formula files as the zun command reads them, runs a challenge through a
 * plug-in in a worker process (with a fuel budget, a timeout and a cancel), verifies an
 * assignment, refutes by clause cleaning and unit propagation, and reports every counter of a
 * run as the command does.
 *
 * Errors: a function that can fail returns a zun_error * (zun/plugin.h), NULL on success. The
 * caller owns it and calls its release exactly once. Its message says what is wrong, in the
 * command's words ("NAME:LINE: ..." for a formula file).
 *
 * Ownership: every object a function hands out (zun_host_formula, zun_host_plugin,
 * zun_host_cancel, zun_host_run) is the caller's and is freed with its own _free function.
 * Pointers returned into an object live as long as the object.
 *
 * Threads: a zun_host_plugin may run challenges from several threads at once; zun_host_cancel
 * may be called from any thread. Everything else is for one thread at a time per object.
 *
 * The ABI only grows compatibly: new fields go at the end of a struct, new functions are added,
 * and a new version number is published with them.
 */
#ifndef ZUN_HOST_H
#define ZUN_HOST_H

#include <stddef.h>
#include <stdint.h>

#include "zun/plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZUN_HOST_ABI_VERSION 3u

/* The ABI version the library was built for. */
uint32_t zun_host_abi_version(void);

/* ---- formulas ---- */

typedef struct zun_host_formula zun_host_formula;

/* The sizes of a formula, to size the buffers zun_host_formula_clauses fills. */
typedef struct zun_host_formula_info {
  uint8_t seed[32]; /* a JSON challenge's own seed; all zero for DIMACS */
  uint64_t num_variables;
  uint64_t num_clauses;
  uint64_t num_literals; /* over all clauses */
  uint32_t json;         /* 1: read as the JSON challenge form */
  uint32_t reserved;
} zun_host_formula_info;

/* Reads a formula file as `zun solve FILE` does: DIMACS (plain, gzip, xz, bzip2 or zstd, told
 * apart by their first bytes) or the JSON challenge form, "-" for standard input, at most
 * max_input_bytes of text after decompression (ZUN_HOST_DEFAULT_MAX_INPUT_BYTES is the
 * command's default). */
#define ZUN_HOST_DEFAULT_MAX_INPUT_BYTES (UINT64_C(8) << 30)
zun_error* zun_host_formula_read(const char* path, uint64_t max_input_bytes,
                                 zun_host_formula** formula);

/* A formula from clauses: lengths[c] literals each, one after another in literals (which holds
 * the sum of the lengths). Every literal must name a variable 1..num_variables, num_variables
 * must be 1 to 2^31 - 1 and the literal count must add up: what does not is refused. */
zun_error* zun_host_formula_new(uint64_t num_variables, const int32_t* literals,
                                uint64_t num_literals, const uint64_t* lengths,
                                uint64_t num_clauses, zun_host_formula** formula);

/* Since version 3. The random 3-literal instance of seed and difficulty that `zun generate`
 * writes, by the same code: floor(num_variables * clauses_per_thousand / 1000) clauses over
 * variables 1..num_variables, the formula's seed the one given. Refused with the command's
 * message (the numbers named "variables" and "clauses_per_thousand") for a variable count
 * outside 1..2^31 - 2 or a density above 2^32 - 1, and when the instance cannot be held: more
 * clauses than can be counted, more memory than the machine has, or an allocation refused.
 * *too_large is 1 when it is refused for its size (the difficulty itself taken), else 0. */
zun_error* zun_host_generate(const uint8_t seed[32], uint64_t num_variables,
                             uint64_t clauses_per_thousand, uint32_t* too_large,
                             zun_host_formula** formula);

void zun_host_formula_info_of(const zun_host_formula* formula, zun_host_formula_info* info);

/* Copies the clauses out: literals gets num_literals values, lengths num_clauses. */
void zun_host_formula_clauses(const zun_host_formula* formula, int32_t* literals,
                              uint64_t* lengths);

void zun_host_formula_free(zun_host_formula* formula);

/* ---- verification and refutation ---- */

typedef struct zun_host_check {
  uint64_t unsatisfied_clauses;
  uint64_t first_unsatisfied; /* the index of the first of them; UINT64_MAX when none */
} zun_host_check;

/* Checks an assignment (values[i] the value 0 or 1 of variable i + 1; with allow_unassigned, 2
 * leaves a variable unassigned and makes no literal true). An assignment of the wrong length or
 * with another value is refused with an error saying which. */
zun_error* zun_host_check_assignment(const zun_host_formula* formula, const uint8_t* values,
                                     uint64_t num_values, uint32_t allow_unassigned,
                                     zun_host_check* check);

/* *refuted = 1 when the solver's clause cleaning, then unit propagation, derive the empty clause.
 * Refused for a formula that cannot be run (a literal of -2^31); an error also when the memory
 * the check needs cannot be had. */
zun_error* zun_host_refuted_by_propagation(const zun_host_formula* formula, uint32_t* refuted);

/* Since version 2. Unit propagation of the formula (after the same cleaning) with each of the
 * num_assumptions literals added as a one-literal clause. *conflict = 1 when it derives the empty
 * clause (the formula alone may already), and nothing is written; else the literals it makes
 * true that propagation of the formula alone does not go to implied, the assumptions first (in
 * their order, each once) and then the others by variable, *num_implied of them. An assumption
 * may name a variable above the formula's count; implied needs room for one literal per
 * variable named by the formula or an assumption. Refused for a literal 0 or -2^31, for a
 * formula that cannot be run, and when room is too small (saying how much is needed). */
zun_error* zun_host_propagate(const zun_host_formula* formula, const int32_t* assumptions,
                              uint64_t num_assumptions, uint32_t* conflict, int32_t* implied,
                              uint64_t room, uint64_t* num_implied);

/* ---- plug-ins and runs ---- */

/* A plug-in loaded into this process and the waiting worker that keeps the next run's worker
 * forked ahead: the library never calls the plug-in in this process, so every run starts from
 * the state a fresh worker has. The waiting worker is the program zun-waiting-worker installed
 * beside this library, which loads the plug-in anew, or, without it, a copy of this process. */
typedef struct zun_host_plugin zun_host_plugin;

/* Loads the plug-in at path (a file path, never searched for) and checks its ABI. */
zun_error* zun_host_plugin_open(const char* path, zun_host_plugin** plugin);
/* Ends the waiting worker and unloads the plug-in; no run may be going on. */
void zun_host_plugin_free(zun_host_plugin* plugin);
/* The waiting worker's process id, -1 while there is none; and that of the next run's worker it
 * has forked ahead (a child of this process), -1 while none is known. */
int32_t zun_host_plugin_waiting_pid(const zun_host_plugin* plugin);
int32_t zun_host_plugin_spare_pid(zun_host_plugin* plugin);
/* Since version 2. Every run's worker forked ahead and announced (one, or two when this process
 * may run on more than one core), the next first: up to room of them go to pids; returns how
 * many there are. */
uint32_t zun_host_plugin_spare_pids(zun_host_plugin* plugin, int32_t* pids, uint32_t room);

/* A cancel for one run at a time: zun_host_cancel from any thread ends the run as interrupted,
 * and every later run at once, until zun_host_cancel_free. */
typedef struct zun_host_cancel zun_host_cancel;
zun_error* zun_host_cancel_new(zun_host_cancel** cancel);
void zun_host_cancel_request(zun_host_cancel* cancel);
void zun_host_cancel_free(zun_host_cancel* cancel);

typedef struct zun_host_run_options {
  uint8_t seed[32];
  int64_t fuel;                /* stored in __fuel_remaining; >= 0 */
  const char* hyperparameters; /* the text handed over when has_hyperparameters */
  uint64_t hyperparameters_size;
  uint32_t has_hyperparameters;
  uint32_t reserved;
  double timeout_seconds; /* > 0: the worker is killed then; 0: no limit */
  /* Bit s - 1 set: signal s arriving during the run ends it as interrupted, with that signal,
   * for a caller whose own handler of s must not wait for the run (an interpreter's, which runs
   * only between calls). The handlers are replaced for the call and restored after it, so call
   * with bits set from one thread at a time; the caller then acts on the signal itself. */
  uint64_t interrupt_signals;
} zun_host_run_options;

/* How a run ended: the command's outcomes, named by zun_host_outcome_name. */
enum {
  ZUN_HOST_SOLVED = 0,
  ZUN_HOST_UNSOLVED = 1,
  ZUN_HOST_FUEL_EXHAUSTED = 2,
  ZUN_HOST_CRASHED = 3,
  ZUN_HOST_OUT_OF_MEMORY = 4,
  ZUN_HOST_TIMED_OUT = 5,
  ZUN_HOST_INVALID_CHALLENGE = 6,
  ZUN_HOST_PLUGIN_ERROR = 7,
  ZUN_HOST_INTERRUPTED = 8,
  /* The ends of a contender's run in a sweep; a plug-in's run never ends so. */
  ZUN_HOST_UNSATISFIABLE = 9,
  ZUN_HOST_INVALID_INPUT = 10,
  ZUN_HOST_SOLVER_ERROR = 11,
  ZUN_HOST_WRONG = 12
};
const char* zun_host_outcome_name(uint32_t outcome);

/* Everything a run counted. A has_ flag of 0 means the figure could not be read. */
typedef struct zun_host_run_counts {
  uint32_t outcome;
  int32_t signal; /* crashed: the signal that ended the worker */
  uint32_t has_exit_status;
  int32_t exit_status;
  uint64_t saves;
  uint64_t malformed_saves;
  uint32_t has_solution;         /* the last save was one byte per variable */
  uint32_t solution_well_formed; /* and every byte 0 or 1 */
  uint64_t solution_unsatisfied; /* clauses the last save leaves unsatisfied */
  int64_t fuel_budget;
  uint32_t has_fuel_remaining;
  uint32_t has_signature;
  int64_t fuel_remaining;
  uint64_t signature;
  uint32_t has_memory;
  uint32_t has_call_seconds;
  int64_t memory_current;
  int64_t memory_total;
  int64_t memory_max;
  double wall_seconds; /* the worker's life */
  double call_seconds; /* the entry_point call alone */
  double cpu_seconds;
  uint64_t max_rss_bytes;
} zun_host_run_counts;

typedef struct zun_host_run zun_host_run;

/* Runs formula through plugin in a worker process, as `zun solve` runs it: every save copied and
 * verified, the counters read after the call or at the exit fuel exhaustion makes. cancel may
 * be NULL. Fails (with no run) only when no worker can be started. */
zun_error* zun_host_run_challenge(zun_host_plugin* plugin, const zun_host_formula* formula,
                                  const zun_host_run_options* options, zun_host_cancel* cancel,
                                  zun_host_run** run);

void zun_host_run_counts_of(const zun_host_run* run, zun_host_run_counts* counts);
/* The last save's bytes (num_variables of them), NULL when has_solution is 0. */
const uint8_t* zun_host_run_solution(const zun_host_run* run);

enum { ZUN_HOST_TEXT_ERROR = 0, ZUN_HOST_TEXT_STDOUT = 1, ZUN_HOST_TEXT_STDERR = 2 };
/* The run's error text (empty when none), or the plug-in's standard output or error (their
 * last MiB each). */
const char* zun_host_run_text(const zun_host_run* run, uint32_t which, uint64_t* size);

void zun_host_run_free(zun_host_run* run);

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(zun_host_formula_info) == 64);
static_assert(sizeof(zun_host_check) == 16);
static_assert(sizeof(zun_host_run_options) == 80 && offsetof(zun_host_run_options, fuel) == 32 &&
              offsetof(zun_host_run_options, timeout_seconds) == 64);
static_assert(sizeof(zun_host_run_counts) == 144 &&
              offsetof(zun_host_run_counts, fuel_budget) == 48 &&
              offsetof(zun_host_run_counts, max_rss_bytes) == 136);
#endif

#endif /* ZUN_HOST_H */
