#pragma once
// Large buffers of a freshly loaded song are written once, page by page. On
// some systems, virtual machines in particular, every first touch of a page is
// an expensive trap: there it cost more than parsing the whole song. For a
// large buffer that is about to be filled, asking the kernel to map the range
// in one call, in huge pages where it can, takes most of that cost away.
// Only a hint: where the system cannot, nothing changes.

#include <cstddef>

namespace tolvo {

// Below this, the call costs more than the faults it saves.
constexpr std::size_t PREFAULT_MIN_BYTES = std::size_t{1} << 20;

void prefault_for_writing(void* data, std::size_t bytes) noexcept;

}  // namespace tolvo
