/* Fuel and execution-signature metering: the counters the host reads and the routines the
 * metering pass calls. The pass inserts the accumulator updates and the calls to __commit_tls;
 * nothing else in the library calls these directly except entry_point's final commit. */
#ifndef ZUN_METERING_FUEL_H
#define ZUN_METERING_FUEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Exported: the budget still available (signed) and the execution signature. */
extern int64_t __fuel_remaining;
extern uint64_t __runtime_signature;

/* Per thread, hidden, initial-exec: fuel charged and XOR of block constants since the last
 * commit of this thread. __thread, not thread_local: no initialisation wrapper in C++. */
extern __attribute__((visibility("hidden"),
                      tls_model("initial-exec"))) __thread int64_t __thread_local_fuel_used;
extern
    __attribute__((visibility("hidden"),
                   tls_model("initial-exec"))) __thread uint64_t __thread_local_runtime_signature;

/* Charges this thread's accumulated fuel, then folds its accumulated signature. */
__attribute__((visibility("hidden"))) void __commit_tls(void);

/* Takes amount from the budget; when the budget goes below zero, prints the signature and ends
 * the process with exit status 87. */
__attribute__((visibility("hidden"))) void __check_fuel(int64_t amount);

#define ZUN_FUEL_EXHAUSTED_STATUS 87

#ifdef __cplusplus
}
#endif

#endif
