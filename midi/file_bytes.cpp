#include "midi/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "midi/midi_load_error.h"
#include "midi/prefault.h"

namespace tolvo {

namespace {

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

const char* kind_of(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

// read() until `size` bytes or the end; -1 on an error.
ssize_t read_fully(int fd, std::uint8_t* into, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, into + got, size - got);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

}  // namespace

int open_song_file(const std::string& path) {
    // O_NONBLOCK: open() of a FIFO without a writer would wait for one for
    // ever, on whatever thread asked (the window, the length worker, a check).
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat st {};
    if (fd < 0) {
        const int err = errno;
        // A socket cannot be opened at all ("No such device or address");
        // say what it is instead.
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            throw MidiLoadError(std::string("Not a regular file (") + kind_of(st.st_mode) + "): " + path);
        throw MidiLoadError("Cannot open " + path + ": " + std::strerror(err));
    }
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        throw MidiLoadError("Cannot read " + path + ": " + std::strerror(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw MidiLoadError(std::string("Not a regular file (") + kind_of(st.st_mode) + "): " + path);
    }
    // A regular file never blocks for long; back to plain reads.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::vector<std::uint8_t> read_file_bytes(const std::string& path) {
    const FdCloser f{open_song_file(path)};
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) throw MidiLoadError("Cannot read " + path + ": " + std::strerror(errno));
    const auto declared = static_cast<std::uint64_t>(st.st_size);
    if (declared > MAX_MIDI_FILE_BYTES) throw MidiLoadError("File too large for a MIDI file: " + path);

    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(declared));
    prefault_for_writing(bytes.data(), bytes.capacity());
    bytes.resize(static_cast<std::size_t>(declared));
    const ssize_t got = read_fully(f.fd, bytes.data(), bytes.size());
    if (got < 0) throw MidiLoadError("Cannot read " + path + ": " + std::strerror(errno));
    if (static_cast<std::size_t>(got) < bytes.size()) {
        bytes.resize(static_cast<std::size_t>(got));  // the file shrank while we read it
        return bytes;
    }
    // The file may have grown since fstat; take the rest, still under the cap.
    std::uint8_t chunk[4096];
    for (;;) {
        const ssize_t n = read_fully(f.fd, chunk, sizeof chunk);
        if (n < 0) throw MidiLoadError("Cannot read " + path + ": " + std::strerror(errno));
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > MAX_MIDI_FILE_BYTES)
            throw MidiLoadError("File too large for a MIDI file: " + path);
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (static_cast<std::size_t>(n) < sizeof chunk) break;
    }
    return bytes;
}

}  // namespace tolvo
