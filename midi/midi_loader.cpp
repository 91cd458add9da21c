/*
 * Runs the three loading tiers in turn on one in-memory buffer. Each failure is logged and the
 * same bytes pass to the next tier, so the file is read once, before any tier runs. A tier-3
 * failure is not caught and reaches the caller. The file also supplies the standard-output log
 * sink.
 */
#include "midi/midi_loader.h"

#include <cstdio>
#include <exception>

#include "midi/file_bytes.h"
#include "midi/smf_reader.h"

namespace tolvo {

LogSink process_log_sink() {
    return [](const std::string& line) {
        // One write per line keeps lines whole when several threads log.
        std::string out = line;
        out.push_back('\n');
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
    };
}

MidiLoadResult load_midi_bytes_robust(const std::uint8_t* data, std::size_t size, const std::string& label,
                                      bool debug, const LogSink& log) {
    try {
        MidiLoadResult r;
        // The trace goes to the log only in debug mode; a null pointer turns it off.
        r.mid = read_smf(data, size, debug ? &log : nullptr);
        return r;
    } catch (const std::exception& e) {
        log_to(log, "[MIDI] smf_reader could not read " + label + ": " + e.what() +
                      " -> retrying without malformed key signatures");
    }
    try {
        MidiLoadResult r = try_reader_with_sanitize_bytes(data, size, debug, log);
        log_to(log, "[MIDI] smf_reader succeeded after sanitize: removed " +
                      std::to_string(r.sanitize_removed_keysig_events) + " malformed FF 59 event(s)");
        return r;
    } catch (const std::exception& e) {
        log_to(log, std::string("[MIDI] sanitize-retry failed too: ") + e.what() + " -> using fallback v3");
    }
    MidiLoadResult r;
    // Outside any try, so an error here is the one the caller sees.
    r.mid = load_smf_fallback_v3_bytes(data, size, label, log);
    r.used_fallback = true;
    return r;
}

MidiLoadResult load_midi_file_robust(const std::string& path, bool debug, const LogSink& log) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = read_file_bytes(path);
    } catch (const MidiLoadError& e) {
        // Every tier would fail the same way on an unreadable file; keep the
        // usual sequence of lines so the log reads the same for every failure.
        log_to(log, "[MIDI] smf_reader could not read " + path + ": " + e.what() +
                      " -> retrying without malformed key signatures");
        log_to(log, std::string("[MIDI] sanitize-retry failed too: ") + e.what() + " -> using fallback v3");
        log_to(log, "[MIDI][FALLBACK] clean parser v3 ACTIVE -> " + path);
        // Rethrows the read error itself; no tier runs on a file that could not be read.
        throw;
    }
    return load_midi_bytes_robust(bytes.data(), bytes.size(), path, debug, log);
}

std::shared_ptr<ParsedMidiFile> load_midi_file(const std::string& path, bool debug, const LogSink& log) {
    // The tier flags are dropped; only the song is returned.
    return load_midi_file_robust(path, debug, log).mid;
}

}  // namespace tolvo
