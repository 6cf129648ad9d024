/* A stand-in plug-in for the Python module's tests: it acts out, on demand, each way a run can
 * end, so the worker's handling is tested without depending on what the real solver does.
 * The hyperparameter text is the mode: "exhaust", "exit", "crash", "hang", "error", "true", "short";
 * anything else (or none) saves the all-false assignment once and returns success. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "zun/plugin.h"

int64_t __fuel_remaining = 10000;
uint64_t __runtime_signature = 0;
int64_t __curr_memory_usage = 0;
int64_t __total_memory_usage = 0;
int64_t __max_memory_usage = 0;

uint32_t zun_abi_version(void) { return ZUN_ABI_VERSION; }

void help(void) { puts("fake plug-in for tests"); }

static void release_error(zun_error *error) { free(error); }

zun_error *entry_point(const zun_challenge *challenge, const zun_save_callback *save,
                       char *hyperparameters, size_t hyperparameters_size) {
  char mode[16] = "";
  if (hyperparameters != NULL) {
    memcpy(mode, hyperparameters, hyperparameters_size < 15 ? hyperparameters_size : 15);
    free(hyperparameters);
  }
  uint8_t *values = calloc(challenge->num_variables, 1);
  zun_solution solution = {values, challenge->num_variables};
  __runtime_signature = 4242;
  __fuel_remaining -= 5;
  __curr_memory_usage = 1;
  __total_memory_usage = 2;
  __max_memory_usage = 3;
  printf("fake plug-in talking on standard output\n");
  save->save(save->context, &solution);
  if (strcmp(mode, "exhaust") == 0) {
    printf("\nRuntime signature: %lu\n", (unsigned long)__runtime_signature);
    exit(ZUN_FUEL_EXHAUSTED_EXIT_STATUS);
  }
  if (strcmp(mode, "exit") == 0)
    exit(3);
  if (strcmp(mode, "crash") == 0)
    raise(SIGSEGV);
  if (strcmp(mode, "hang") == 0)
    for (;;)
      pause();
  if (strcmp(mode, "true") == 0) {
    memset(values, 1, challenge->num_variables);
    save->save(save->context, &solution);
  }
  if (strcmp(mode, "short") == 0) {
    solution.num_variables -= 1;
    save->save(save->context, &solution);
  }
  free(values);
  if (strcmp(mode, "error") == 0) {
    zun_error *error = malloc(sizeof *error);
    error->message = "fake plug-in refused the challenge";
    error->release = release_error;
    return error;
  }
  return NULL;
}
