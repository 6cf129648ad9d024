/* Counted heap operations of the plug-in's own code (the memory counters of plugin.h). */
#ifndef ZUN_COUNTED_HEAP_H
#define ZUN_COUNTED_HEAP_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Releases a block of size bytes that the host obtained from malloc and handed over. */
void zun_release_host_block(void *block, size_t size);

#ifdef __cplusplus
}
#endif

#endif
