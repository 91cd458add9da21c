#include "midi/file_bytes.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "midi/midi_load_error.h"
#include "midi/prefault.h"

namespace tolvo {

namespace {
struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
}  // namespace

std::vector<std::uint8_t> read_file_bytes(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) throw MidiLoadError("Cannot open " + path + ": " + std::strerror(errno));

    struct stat st {};
    if (fstat(fileno(f.get()), &st) != 0)
        throw MidiLoadError("Cannot read " + path + ": " + std::strerror(errno));
    // A FIFO or a device would block or never end; songs are plain files.
    if (!S_ISREG(st.st_mode)) throw MidiLoadError("Not a regular file: " + path);
    const auto declared = static_cast<std::uint64_t>(st.st_size);
    if (declared > MAX_MIDI_FILE_BYTES) throw MidiLoadError("File too large for a MIDI file: " + path);

    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(declared));
    prefault_for_writing(bytes.data(), bytes.capacity());
    bytes.resize(static_cast<std::size_t>(declared));
    std::size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f.get());
    if (got < bytes.size()) {
        if (std::ferror(f.get())) throw MidiLoadError("Cannot read " + path + ": " + std::strerror(errno));
        bytes.resize(got);  // the file shrank while we read it
        return bytes;
    }
    // The file may have grown since fstat; take the rest, still under the cap.
    std::uint8_t chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, f.get())) {
        if (bytes.size() + n > MAX_MIDI_FILE_BYTES)
            throw MidiLoadError("File too large for a MIDI file: " + path);
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    if (std::ferror(f.get())) throw MidiLoadError("Cannot read " + path + ": " + std::strerror(errno));
    return bytes;
}

}  // namespace tolvo
