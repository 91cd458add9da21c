#pragma once
// The robust MIDI file loader: every song goes through up to three tiers and
// the first that succeeds wins.
//   1. the strict reader (smf_reader.h), with tolerant key signatures;
//   2. removal of malformed key signatures (FF 59 of a length other than 2),
//      then the strict reader again on the repaired image, in memory;
//   3. a tolerant parser of its own that accepts almost anything with MThd.
// Whichever tier wins, callers get the same ParsedMidiFile.
//
// Thread use: no shared state; any thread, several at once. Errors are
// MidiLoadError. Lines go to the given sink (an empty sink is silent).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/key_signature.h"
#include "midi/log_sink.h"
#include "midi/midi_load_error.h"
#include "midi/parsed_midi_file.h"
#include "midi/vlq.h"

namespace tolvo {

struct MidiLoadResult {
    std::shared_ptr<ParsedMidiFile> mid;
    bool used_sanitize = false;  // tier 2 produced the song
    bool used_fallback = false;  // tier 3 produced the song
    int sanitize_removed_keysig_events = 0;
};

// `debug` makes the strict reader trace its parsing on `log`.
// Fails only when all three tiers fail, with tier 3's error.
MidiLoadResult load_midi_file_robust(const std::string& path, bool debug = false,
                                     const LogSink& log = process_log_sink());
// The same on bytes already in memory; `label` stands for the path in log lines.
MidiLoadResult load_midi_bytes_robust(const std::uint8_t* data, std::size_t size, const std::string& label,
                                      bool debug = false, const LogSink& log = process_log_sink());

std::shared_ptr<ParsedMidiFile> load_midi_file(const std::string& path, bool debug = false,
                                               const LogSink& log = process_log_sink());

// Tier 2 alone. Fails when the file has no MThd, the header runs past the
// end, no track lost a key signature, or the strict reader still refuses.
MidiLoadResult try_reader_with_sanitize(const std::string& path, bool debug = false);
MidiLoadResult try_reader_with_sanitize_bytes(const std::uint8_t* data, std::size_t size, bool debug = false,
                                              const LogSink& trace = process_log_sink());

struct SanitizedTrack {
    std::vector<std::uint8_t> bytes;
    int removed = 0;
};
// Rewrites one track's data without FF 59 events of a length other than 2.
// The delta of every dropped event (and of stray data bytes) moves onto the
// next event written, so all later events keep their absolute ticks. Running
// status is expanded and VLQs are rewritten in shortest form.
SanitizedTrack sanitize_key_signature_meta_events(const std::uint8_t* data, std::size_t size);
SanitizedTrack sanitize_key_signature_meta_events(const std::vector<std::uint8_t>& track);

// Tier 3 alone. Logs "[MIDI][FALLBACK] clean parser v3 ACTIVE -> <path>".
std::shared_ptr<ParsedMidiFile> load_smf_fallback_v3(const std::string& path,
                                                     const LogSink& log = process_log_sink());
std::shared_ptr<ParsedMidiFile> load_smf_fallback_v3_bytes(const std::uint8_t* data, std::size_t size,
                                                           const std::string& label,
                                                           const LogSink& log = process_log_sink());

}  // namespace tolvo
