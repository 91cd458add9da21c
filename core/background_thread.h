#pragma once
// Work that may take seconds beside the window (preparing a song, scanning a
// setlist's lengths, finding chords) runs on threads marked as background
// work: on a machine with two cores, two such threads at full speed would
// otherwise keep the window's thread waiting for its turn for tens of
// milliseconds each time it wakes. Marked threads still use every idle
// cycle; they only give way when an interactive thread wants to run.
//
// Thread: any; acts on the calling thread only.

namespace tolvo {

// Marks the calling thread as background work (on Linux: the batch
// scheduling class and a nice level of 5). Returns whether the system took it.
bool make_this_thread_background() noexcept;

}  // namespace tolvo
