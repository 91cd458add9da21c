#include "midi/heap_reuse.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tolvo {

void keep_freed_memory_for_reuse() noexcept {
#if defined(__GLIBC__)
    // Blocks up to 32 MiB (the largest the library allows) come from the
    // heap rather than from a mapping of their own, and the heap is handed
    // back only when 256 MiB lie free at its top.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
}

}  // namespace tolvo
