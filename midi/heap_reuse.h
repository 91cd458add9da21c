#pragma once
// A program that prepares one song after another (the checker over a
// setlist, the window over a show) frees and allocates the same large
// buffers again and again. By default the C library hands each large block
// back to the kernel when it is freed and maps fresh pages for the next,
// and on virtual machines the first touch of every such page is an
// expensive trap: checking a setlist spent about two thirds of its time
// there. Called once at the start of main, this keeps freed memory in the
// process for the next song instead. The cost is that the process keeps
// the memory of its largest song until it ends.

namespace tolvo {

void keep_freed_memory_for_reuse() noexcept;

}  // namespace tolvo
