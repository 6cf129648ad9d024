/* A stand-in plug-in for the Python module's tests: it acts out, on demand, each way a run can
 * end, so the worker's handling is tested without depending on what the real solver does.
 * The hyperparameter text is the mode: "exhaust", "exit", "crash", "hang", "error", "true", "short",
 * "abort", or an allocation failure acted out: "oom", "oom-segv" (its line, then a SIGSEGV),
 * "oom-loud" (3 MiB on both output streams first); anything else (or none) saves the all-false
 * assignment once and returns success. */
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

static void write_stderr(const char *text) {
  for (size_t done = 0, size = strlen(text); done < size;) {
    ssize_t written = write(STDERR_FILENO, text + done, size - done);
    if (written <= 0)
      return;
    done += (size_t)written;
  }
}

/* What the real plug-in's allocation-failure routine writes before it aborts, after a diagnostic
 * that must not be taken for its line. */
static void write_allocation_failure(void) {
  write_stderr("fake plug-in: a diagnostic before the failure\n");
  write_stderr("vorant: memory allocation of 1099511627776 bytes with alignment 64 failed\n");
}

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
  if (strcmp(mode, "abort") == 0) {
    write_stderr("fake plug-in: aborting\n");
    abort();
  }
  if (strcmp(mode, "oom-loud") == 0) {
    static char noise[3 << 20];
    memset(noise, 'x', sizeof noise - 2);
    noise[sizeof noise - 2] = '\n';
    fputs(noise, stdout);
    fflush(stdout);
    write_stderr(noise);
  }
  if (strncmp(mode, "oom", 3) == 0) {
    write_allocation_failure();
    if (strcmp(mode, "oom-segv") == 0)
      raise(SIGSEGV);
    abort();
  }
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
