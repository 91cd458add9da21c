#pragma once
// Reads a whole song file into memory, once, so that every parser works on a
// bounds-checked buffer. Thread use: any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvo {

// Larger than any real song by far. The cap matters because payload offsets
// in a parsed song are 32-bit, and because a user can drop anything on the
// window, including a device node that never ends.
constexpr std::size_t MAX_MIDI_FILE_BYTES = std::size_t{1} << 30;

// Opens `path` for reading without ever blocking: a FIFO without a writer,
// a device, a socket or a folder is refused before a byte is read, with
// a MidiLoadError that says what the path is ("Not a regular file (a FIFO):
// …"). Returns an open descriptor in blocking mode that the caller closes.
// Every song file is opened through here.
int open_song_file(const std::string& path);

// Throws MidiLoadError when the path cannot be opened or read, is not a
// regular file, or is larger than MAX_MIDI_FILE_BYTES.
std::vector<std::uint8_t> read_file_bytes(const std::string& path);

}  // namespace tolvo
