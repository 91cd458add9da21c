#pragma once
// What the JACK song tests share: a router on its virtual output, a
// frame-stamping recorder connected to it, a dense song loaded from a
// temporary file, the pump, and the judgement of what a busy server did to
// the recording (cycles it skipped, buffers it handed over twice).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/tolvo_core.h"
#include "engine/midi_router.h"
#include "engine/playback_clock.h"
#include "support/dense_song.h"
#include "support/jack_midi_client.h"
#include "support/router_recording_port.h"

namespace tolvo::test {

inline bool is_note(const std::vector<std::uint8_t>& b) {
    return b.size() == 3 && ((b[0] & 0xF0) == 0x80 || (b[0] & 0xF0) == 0x90);
}
inline bool is_note_on(const std::vector<std::uint8_t>& b) {
    return b.size() == 3 && (b[0] & 0xF0) == 0x90 && b[2] > 0;
}

// Leaves out what a server that skipped cycles handed over twice: a writer
// that missed its cycle leaves last cycle's events in its port, and the
// reader gets them again in its next cycles. Such a repeat is judged by the
// reader's cycle count, not by frames: a server that skipped cycles may have
// jumped its frame counter by many periods in between. A resend by the
// sender (after a resume or a seek) comes hundreds of milliseconds later, far
// more cycles than this, and is kept.
inline std::vector<StampedMessage> without_server_repeats(const std::vector<StampedMessage>& in) {
    constexpr std::uint64_t REPEAT_CYCLES = 4;
    std::vector<StampedMessage> out;
    for (const StampedMessage& m : in) {
        bool repeat = false;
        for (std::size_t j = out.size(); j-- > 0 && !repeat;) {
            if (m.cycle - out[j].cycle > REPEAT_CYCLES) break;
            repeat = m.cycle != out[j].cycle && out[j].bytes == m.bytes;
        }
        if (repeat)
            std::printf("left out a repeat the server handed over at frame %u (cycle %llu)\n",
                        static_cast<unsigned>(m.frame), static_cast<unsigned long long>(m.cycle));
        else
            out.push_back(m);
    }
    return out;
}

class JackSongTest : public ::testing::Test {
protected:
    explicit JackSongTest(const char* reader_name) : reader(reader_name) {}

    void SetUp() override {
        if (!jack_server_running()) GTEST_SKIP() << "no JACK server (run through ctest)";
        router.start("", "", true);
        ASSERT_EQ(router.out_port_name(), DEFAULT_VIRTUAL_OUTPUT_NAME);
        ASSERT_TRUE(reader.connect_to(std::string(":") + DEFAULT_VIRTUAL_OUTPUT_NAME));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // connection settles
    }
    void TearDown() override { router.stop(); }

    // Loads the song and waits for the reset of the load to arrive; returns
    // how many messages came before the song.
    std::size_t load(const DenseSong& song) {
        constexpr std::size_t RESET = 1 + 16 * 8;
        file = std::make_unique<TempMidiFile>(song.smf);
        const std::size_t before = reader.count();
        const std::uint64_t gaps_before = reader.gaps();
        router.load_midi_song(file->path());
        const bool whole = reader.wait_for(before + RESET);
        stalls_before = reader.stall_frames().size();
        if (whole) return before + RESET;
        // A server that skipped cycles loses what was written for them, the
        // reset's messages too; the song then begins after what did come.
        EXPECT_GT(reader.gaps(), gaps_before) << "the load's reset did not arrive whole";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return reader.count();
    }
    void pump_until(const std::function<bool()>& done, double timeout_s = 30.0) {
        const double until = mono_now() + timeout_s;
        while (!done() && mono_now() < until) {
            router.process_events();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        router.process_events();
    }
    // Everything `from` recorded once nothing more has come to it for 100 ms.
    static std::vector<StampedMessage> settled(const JackRecorder& from) {
        std::size_t n = from.count();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::size_t now = from.count();
            if (now == n) return from.received_stamped();
            n = now;
        }
    }
    std::vector<StampedMessage> settled() { return settled(reader); }
    // A server that skipped frames (a machine too busy for its real-time
    // threads) loses messages whatever the sender does; a run with such a
    // cycle cannot tell whether everything arrived.
    bool server_kept_every_cycle(std::uint64_t gaps_before) {
        const std::uint64_t gaps = reader.gaps() - gaps_before;
        if (gaps == 0) return true;
        std::printf("the JACK server skipped frames in %llu cycles during the song\n",
                    static_cast<unsigned long long>(gaps));
        return false;
    }
    // Whether a frame lies within two periods of a cycle in which the server
    // stalled since the song was loaded: there JACK moves messages whatever
    // the sender does.
    bool near_stall(jack_nframes_t frame) const {
        const std::vector<jack_nframes_t> stalls = reader.stall_frames();
        const auto reach = static_cast<std::int64_t>(2 * reader.period());
        for (std::size_t k = stalls_before; k < stalls.size(); ++k) {
            const auto d = static_cast<std::int32_t>(frame - stalls[k]);
            if (d > -reach && d < reach) return true;
        }
        return false;
    }

    MidiRouter router;
    JackRecorder reader;
    std::unique_ptr<TempMidiFile> file;
    std::size_t stalls_before = 0;
};

}  // namespace tolvo::test
