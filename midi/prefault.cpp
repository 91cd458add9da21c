/*
 * On Linux, advises huge pages for the fully aligned 2 MiB span of a large buffer and
 * pre-populates its whole pages for writing; elsewhere it does nothing.
 */
#include "midi/prefault.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tolvo {

void prefault_for_writing(void* data, std::size_t bytes) noexcept {
#if defined(__linux__)
    if (bytes < PREFAULT_MIN_BYTES) return;
    constexpr std::uintptr_t PAGE = 4096;
    constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t end = begin + bytes;
    // Example: begin 0x1FF000 with 3 MiB ends at 0x4FF000, giving huge_begin 0x200000 and huge_end
    // 0x400000, one huge page.
    const std::uintptr_t huge_begin = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t huge_end = end & ~(HUGE_PAGE - 1);
    if (huge_end > huge_begin)
        madvise(reinterpret_cast<void*>(huge_begin), huge_end - huge_begin, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
    const std::uintptr_t page_begin = (begin + PAGE - 1) & ~(PAGE - 1);
    const std::uintptr_t page_end = end & ~(PAGE - 1);
    // Kernels before 5.14 refuse the advice; the pages then fault in as usual.
    if (page_end > page_begin)
        madvise(reinterpret_cast<void*>(page_begin), page_end - page_begin, MADV_POPULATE_WRITE);
#endif
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace tolvo
