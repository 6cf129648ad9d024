/*
 * The Zun plug-in ABI: the one header a host needs to load and call a solver plug-in.
 *
 * A plug-in is a shared library exporting the functions and globals declared here. The host
 * loads it (dlopen), checks zun_abi_version(), may set __fuel_remaining, and calls entry_point
 * once per challenge on one of its threads. Everything the plug-in does happens inside that
 * call, on that thread.
 *
 * Ownership, call by call:
 * - The challenge and everything it points to are owned by the host and borrowed for the call.
 *   The plug-in MUST NOT write to them or keep a pointer to them after entry_point returns.
 * - The save callback and its context are owned by the host and borrowed for the call. The
 *   plug-in MAY call save any number of times, always on the calling thread.
 * - A zun_solution passed to save is owned by the plug-in and lent for that one call. The
 *   host MUST copy what it wants to keep before save returns.
 * - A zun_error is owned by whoever ends up holding it; that party MUST call its release
 *   exactly once and MUST NOT touch it afterwards. An error returned by save passes to the
 *   plug-in; an error returned by entry_point passes to the host.
 * - The hyperparameter block, when not NULL, MUST come from the process heap (malloc) and be
 *   exactly hyperparameters_size bytes; ownership passes to entry_point, which releases it.
 *
 * The ABI only grows compatibly: new fields go at the end of a struct and a new version number
 * is published with them.
 */
#ifndef ZUN_PLUGIN_H
#define ZUN_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZUN_ABI_VERSION 1u

/* The message of the error entry_point returns for any fault inside the plug-in. */
#define ZUN_PANIC_MESSAGE "Panic occurred calling solve_challenge"

/* One clause: a disjunction of num_literals signed literals (+v: variable v true, -v: false). */
typedef struct zun_clause {
  const int32_t* literals;
  uint64_t num_literals;
} zun_clause;

/* One challenge: a formula in conjunctive normal form over variables 1 to num_variables. */
typedef struct zun_challenge {
  uint8_t seed[32];
  uint64_t num_variables;
  const zun_clause* clauses;
  uint64_t num_clauses;
} zun_challenge;

/* A candidate assignment: variables[i] is 0 or 1, the value of variable i + 1. */
typedef struct zun_solution {
  const uint8_t* variables;
  uint64_t num_variables;
} zun_solution;

/* An error value. message is NUL-terminated UTF-8 and lives until release is called. */
typedef struct zun_error zun_error;
struct zun_error {
  const char* message;
  void (*release)(zun_error* self);
};

/* The host's save callback. NULL from save means the solution was taken. A C++ host MAY throw
 * from save; the plug-in's guard turns that into the panic error.
 *
 * An error returned by save does NOT always reach the host: the bundled solver passes it back
 * from entry_point only for the save that ends its sparse search. An error from the first save
 * (all false, before any search), from an early hand-off (a formula settled without search:
 * no clauses left, or none unsatisfied by the first assignment) and from the dense search's
 * save is dropped, and entry_point returns NULL. A host that refuses saves MUST therefore keep
 * its own record of what it refused rather than read success from entry_point. */
typedef struct zun_save_callback {
  zun_error* (*save)(void* context, const zun_solution* solution);
  void* context;
} zun_save_callback;

/* Solves one challenge. Returns NULL on success, or an error the host owns. Invalid challenges
 * (num_variables 0, a literal 0, a variable above num_variables) give an error that says what
 * is wrong; any fault inside the plug-in gives ZUN_PANIC_MESSAGE. */
zun_error* entry_point(const zun_challenge* challenge, const zun_save_callback* save_solution,
                       char* hyperparameters, size_t hyperparameters_size);

/* Prints the algorithm's help text to standard output. */
void help(void);

/* The ABI version the plug-in was built for; a host refuses any other. */
uint32_t zun_abi_version(void);

/* Metering. The host MAY set __fuel_remaining before a call; the plug-in only lowers it and,
 * when it goes below zero, prints "\nRuntime signature: %lu\n" and exits with status 87. */
extern int64_t __fuel_remaining;
extern uint64_t __runtime_signature;

/* Memory accounting of every heap operation the plug-in's code performs, in bytes. */
extern int64_t __curr_memory_usage;
extern int64_t __total_memory_usage;
extern int64_t __max_memory_usage;

#define ZUN_FUEL_EXHAUSTED_EXIT_STATUS 87

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(zun_clause) == 16 && offsetof(zun_clause, num_literals) == 8);
static_assert(sizeof(zun_challenge) == 56 && offsetof(zun_challenge, num_variables) == 32 &&
              offsetof(zun_challenge, clauses) == 40 && offsetof(zun_challenge, num_clauses) == 48);
static_assert(sizeof(zun_solution) == 16 && offsetof(zun_solution, num_variables) == 8);
static_assert(sizeof(zun_error) == 16 && offsetof(zun_error, release) == 8);
static_assert(sizeof(zun_save_callback) == 16 && offsetof(zun_save_callback, context) == 8);
#else
_Static_assert(sizeof(zun_clause) == 16, "zun_clause layout");
_Static_assert(sizeof(zun_challenge) == 56, "zun_challenge layout");
_Static_assert(sizeof(zun_solution) == 16, "zun_solution layout");
_Static_assert(sizeof(zun_error) == 16, "zun_error layout");
_Static_assert(sizeof(zun_save_callback) == 16, "zun_save_callback layout");
#endif

#endif /* ZUN_PLUGIN_H */
