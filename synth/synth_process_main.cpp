#include "synth/synth_process_main.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "synth/fs_log.h"

namespace tolvo {
namespace {

// Optional timing trace for the latency benchmark: with
// TOLVO_SYNTH_NOTEON_TRACE=<file> the child notes the monotonic time right
// after each fluid_synth_noteon and writes the list when it ends. The
// buffer is reserved up front so that tracing costs no allocation per note.
class NoteOnTrace {
public:
    NoteOnTrace() {
        const char* path = std::getenv("TOLVO_SYNTH_NOTEON_TRACE");
        if (!path || !*path) return;
        path_ = path;
        stamps_.reserve(CAPACITY);
    }
    void mark() noexcept {
        if (!path_.empty() && stamps_.size() < CAPACITY) stamps_.push_back(monotonic_ns());
    }
    void write() const {
        if (path_.empty()) return;
        std::FILE* f = std::fopen(path_.c_str(), "w");
        if (!f) return;
        for (long long t : stamps_) std::fprintf(f, "%lld\n", t);
        std::fclose(f);
    }

private:
    static constexpr std::size_t CAPACITY = 1 << 16;
    std::string path_;
    std::vector<long long> stamps_;
};

NoteOnTrace& trace() {
    static NoteOnTrace t;
    return t;
}

bool is_number(const std::optional<double>& v) { return !v || !std::isnan(*v); }

// Integer keys ("nr", "type_") arrive as doubles; an absurd value is
// clamped into int range before the wrapper's own clamp.
int to_int(double v) {
    if (v > 1e9) return 1000000000;
    if (v < -1e9) return -1000000000;
    return static_cast<int>(v);
}

void apply_audio(FluidGMInternalSynth& synth, const AudioCommand& a) {
    // The first unusable value abandons the rest of the command, so that a
    // half-understood settings map is never applied beyond that point.
    if (a.gain) {
        if (std::isnan(*a.gain)) {
            _fs_log("[FS] ERROR audio cmd: gain is not a number");
            return;
        }
        synth.set_gain(*a.gain);
    }
    if (a.reverb) {
        if (!is_number(a.room) || !is_number(a.damping) || !is_number(a.width) || !is_number(a.reverb_level)) {
            _fs_log("[FS] ERROR audio cmd: reverb value is not a number");
            return;
        }
        synth.set_reverb_params(a.room.value_or(0.2), a.damping.value_or(0.0), a.width.value_or(50.0),
                                a.reverb_level.value_or(0.5));
    }
    if (a.chorus) {
        if (!is_number(a.nr) || !is_number(a.chorus_level) || !is_number(a.speed) || !is_number(a.depth) ||
            !is_number(a.type)) {
            _fs_log("[FS] ERROR audio cmd: chorus value is not a number");
            return;
        }
        synth.set_chorus_params(to_int(a.nr.value_or(0)), a.chorus_level.value_or(0.1), a.speed.value_or(0.1),
                                a.depth.value_or(0.0), to_int(a.type.value_or(0)));
    }
}

void apply_msg(FluidGMInternalSynth& synth, const CommandRecord& rec) {
    MidiMessage m;
    if (!decode_msg(rec, m)) return;
    switch (m.type) {
    case MsgType::note_on:
        if (m.velocity() <= 0) {
            synth.note_off(m.channel, m.note());
        } else {
            synth.note_on(m.channel, m.note(), m.velocity());
            trace().mark();
        }
        break;
    case MsgType::note_off: synth.note_off(m.channel, m.note()); break;
    case MsgType::control_change: synth.control_change(m.channel, m.control(), m.data2); break;
    case MsgType::program_change: synth.program_change(m.channel, m.program()); break;
    case MsgType::pitchwheel: synth.pitch_bend(m.channel, m.pitch()); break;
    case MsgType::sysex: synth.handle_sysex(m.payload_size); break;
    default: break;  // pressure and the rest: the synth is driven by the kinds above only
    }
}

}  // namespace

CommandOutcome apply_synth_command(FluidGMInternalSynth& synth, const CommandRecord& rec) noexcept {
    try {
        switch (rec.kind) {
        case CommandKind::close: return CommandOutcome::close;
        case CommandKind::panic: synth.all_notes_off(); break;
        case CommandKind::audio: apply_audio(synth, decode_audio(rec)); break;
        case CommandKind::msg: apply_msg(synth, rec); break;
        default: break;  // unknown command names are ignored
        }
    } catch (...) {
        // A failing command never ends the loop.
    }
    return CommandOutcome::next;
}

int _internal_synth_process_main(int command_fd, int status_fd, const std::string& soundfont_path,
                                 const FluidAudioOutput& output) {
    // Diagnostics go to an inherited stdout that may be a pipe nobody reads
    // any more; that must not kill the synth.
    ::signal(SIGPIPE, SIG_IGN);
    trace();

    std::unique_ptr<FluidGMInternalSynth> synth;
    try {
        synth = std::make_unique<FluidGMInternalSynth>(soundfont_path, 44100, 0.5, output);
    } catch (const std::exception& e) {
        write_status(status_fd, StatusKind::error, e.what());
        return 0;
    }
    if (!write_status(status_fd, StatusKind::ready, synth->audio_driver())) _fs_log("[FS] status channel closed before ready");

    constexpr std::size_t REC = sizeof(CommandRecord);
    std::vector<unsigned char> buf(REC * 64);
    std::size_t have = 0;
    bool running = true;
    while (running) {
        const ssize_t n = ::read(command_fd, buf.data() + have, buf.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end of file: the parent closed the channel or died
        have += static_cast<std::size_t>(n);
        std::size_t used = 0;
        for (; running && have - used >= REC; used += REC) {
            CommandRecord rec;
            std::memcpy(&rec, buf.data() + used, REC);
            running = apply_synth_command(*synth, rec) == CommandOutcome::next;
        }
        std::memmove(buf.data(), buf.data() + used, have - used);
        have -= used;
    }

    synth->close();
    trace().write();
    return 0;
}

}  // namespace tolvo
