/* A minimal Zun host: loads a plug-in, solves (x1 | x2) & (-x1 | x2) & (-x2 | -x3) and prints
 * each assignment the plug-in saves as 0/1 digits, variable 1 first. Build it with
 *   cc host.c $(pkg-config --cflags --libs zun) -DZUN_PLUGIN="\"$(pkg-config --variable=plugin
 * zun)\"" and run it as ./a.out [PLUGIN]. */
#include <dlfcn.h>
#include <stdio.h>
#include <zun/plugin.h>

static zun_error* print(void* context, const zun_solution* s) {
  for (uint64_t i = 0; i < s->num_variables; i++)
    putchar(s->variables[i] ? '1' : '0');
  return (void)context, putchar('\n'), NULL;
}

int main(int argc, char** argv) {
  void* plugin = dlopen(argc > 1 ? argv[1] : ZUN_PLUGIN, RTLD_NOW);
  zun_error* (*solve)(const zun_challenge*, const zun_save_callback*, char*, size_t);
  if (!plugin || !(*(void**)& solve = dlsym(plugin, "entry_point")))
    return fprintf(stderr, "%s\n", dlerror()), 2;
  *(int64_t*)dlsym(plugin, "__fuel_remaining") = INT64_MAX; /* no fuel limit */
  const int32_t a[] = {1, 2}, b[] = {-1, 2}, c[] = {-2, -3};
  const zun_clause clauses[] = {{a, 2}, {b, 2}, {c, 2}};
  const zun_challenge challenge = {.num_variables = 3, .clauses = clauses, .num_clauses = 3};
  zun_error* error = solve(&challenge, &(zun_save_callback){print, NULL}, NULL, 0);
  if (!error)
    return 0;
  fprintf(stderr, "%s\n", error->message);
  return error->release(error), 1;
}
