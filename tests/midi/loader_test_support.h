#pragma once
// Helpers shared by the loader tests: songs on disk, captured log lines,
// load errors and absolute ticks of parsed tracks.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "midi/log_sink.h"
#include "midi/midi_load_error.h"
#include "midi/parsed_midi_file.h"
#include "support/smf_builder.h"

namespace tolvo::test {

inline const Bytes EOT = {0x00, 0xFF, 0x2F, 0x00};

// The text of the MidiLoadError that `load` throws; a test failure and ""
// when it throws none.
template <typename Load>
std::string load_error_of(Load&& load) {
    try {
        load();
    } catch (const MidiLoadError& e) {
        return e.what();
    }
    ADD_FAILURE() << "no load error";
    return {};
}

// A song file that lives as long as the object.
class TempSong {
public:
    explicit TempSong(const Bytes& bytes) {
        static int counter = 0;
        path_ = std::string(::testing::TempDir()) + "tolvo_loader_" + std::to_string(::getpid()) + "_" +
                std::to_string(counter++) + ".mid";
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ~TempSong() { std::remove(path_.c_str()); }
    TempSong(const TempSong&) = delete;
    TempSong& operator=(const TempSong&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct LogCapture {
    std::vector<std::string> lines;
    LogSink sink() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
};

inline std::vector<std::uint64_t> absolute_ticks(const MidiTrack& track) {
    std::vector<std::uint64_t> out;
    std::uint64_t tick = 0;
    for (const MidiEvent& e : track) out.push_back(tick += e.delta);
    return out;
}

inline std::string payload_string(const ParsedMidiFile& f, const MidiMessage& m) {
    return std::string(f.payload(m));
}

}  // namespace tolvo::test
