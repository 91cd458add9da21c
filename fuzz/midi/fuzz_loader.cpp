// Untrusted bytes through every loader tier and both length methods. Each
// tier must return a song or throw MidiLoadError; anything else (a crash, a
// hang, another exception, an allocation beyond the input's size) is a find.
// Besides not crashing, the songs must hold together: payloads inside the
// arena, memory bounded by the input, and the strict reader's two passes
// agreeing on what they accept and on the length.

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "midi/midi_loader.h"
#include "midi/smf_reader.h"
#include "midi/song_length.h"
#include "midi/timed_messages.h"

namespace {

using tolvo::MidiLoadError;
using tolvo::ParsedMidiFile;

void require(bool ok) {
    if (!ok) std::abort();
}

// `budget` is how many bytes the tier may have turned into payload.
void check_song(const ParsedMidiFile& f, std::size_t input_size, std::size_t budget) {
    require(f.format >= 0 && f.format <= 2);
    require(f.payload_arena.size() <= budget);
    std::size_t events = 0;
    for (const tolvo::MidiTrack& t : f.tracks) {
        events += t.size();
        for (const tolvo::MidiEvent& e : t) {
            const auto end = std::uint64_t{e.msg.payload_offset} + e.msg.payload_size;
            require(e.msg.payload_size == 0 || end <= f.payload_arena.size());
        }
    }
    // Every event takes two bytes of the input at least, except that the last
    // event of a track may run past its end and tier 3 may add an End of Track.
    require(events <= input_size / 2 + 2 * f.tracks.size() + 1);
    if (f.format != 2) {
        const double seconds = f.total_duration();
        require(seconds >= 0);
    }
}

void strict_tier(const std::uint8_t* data, std::size_t size) {
    std::shared_ptr<ParsedMidiFile> song;
    try {
        song = tolvo::read_smf(data, size);
    } catch (const MidiLoadError&) {
    }
    std::optional<double> seconds;
    bool duration_ok = true;
    try {
        seconds = tolvo::read_smf_duration(data, size);
    } catch (const MidiLoadError&) {
        duration_ok = false;
    }
    // The duration pass must refuse exactly what the reader refuses.
    require(duration_ok == static_cast<bool>(song));
    if (!song) return;
    check_song(*song, size, size);
    require(seconds.has_value() == (song->format != 2));
    if (seconds) require(*seconds == song->total_duration());
    tolvo::build_timed_messages(song);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = (tolvo::install_tolerant_key_signature_rule({}), true);
    (void)installed;
    const tolvo::LogSink quiet;

    strict_tier(data, size);

    try {
        const tolvo::MidiLoadResult r = tolvo::try_reader_with_sanitize_bytes(data, size, false, quiet);
        require(r.used_sanitize && r.sanitize_removed_keysig_events > 0);
        check_song(*r.mid, size + size / 2 + 16, size + size / 2 + 16);
    } catch (const MidiLoadError&) {
    }

    try {
        const auto song = tolvo::load_smf_fallback_v3_bytes(data, size, "fuzz", quiet);
        check_song(*song, size, 2 * size);
    } catch (const MidiLoadError&) {
    }

    try {
        const tolvo::MidiLoadResult r = tolvo::load_midi_bytes_robust(data, size, "fuzz", false, quiet);
        require(!(r.used_sanitize && r.used_fallback));
        require(r.sanitize_removed_keysig_events == 0 || r.used_sanitize);
        tolvo::build_timed_messages(r.mid);
    } catch (const MidiLoadError&) {
    }

    try {
        const double seconds = tolvo::get_midi_length_bytes(data, size);
        require(seconds >= 0);
        tolvo::format_length(seconds);
    } catch (const MidiLoadError&) {
    }

    // The repair on its own, with the input taken as one track's data.
    try {
        const tolvo::SanitizedTrack t = tolvo::sanitize_key_signature_meta_events(data, size);
        require(t.bytes.size() <= size + size / 2 + 8);
    } catch (const MidiLoadError&) {
    }
    return 0;
}
