/*
 * Maps the sharps/flats and mode bytes of a Key Signature event to one of 30 key indices and their
 * names, and holds the process-wide tolerant flag that install_tolerant_key_signature_rule sets
 * and tolerant_key_signatures reads.
 */
#include "midi/key_signature.h"

#include <atomic>

namespace tolvo {

namespace {

constexpr const char* KEY_NAMES[30] = {
    "Cb",  "Gb",  "Db",  "Ab", "Eb", "Bb", "F",  "C",  "G",  "D",  "A",   "E",   "B",   "F#",  "C#",
    "Abm", "Ebm", "Bbm", "Fm", "Cm", "Gm", "Dm", "Am", "Em", "Bm", "F#m", "C#m", "G#m", "D#m", "A#m",
};

std::atomic<bool> g_tolerant{false};

}  // namespace

int key_signature_index(int sharps_flats, int mode) noexcept {
    if (sharps_flats < -7 || sharps_flats > 7) return KEY_SIGNATURE_NO_KEY;
    if (mode != 0 && mode != 1) return KEY_SIGNATURE_NO_KEY;
    // Majors fill 0..14 and minors 15..29: one flat in major (-1, 0) gives 6, "F", and no sharps
    // in minor (0, 1) gives 22, "Am".
    return sharps_flats + 7 + mode * 15;
}

const char* key_signature_name(int index) noexcept {
    if (index < 0 || index >= 30) return "";
    return KEY_NAMES[index];
}

void install_tolerant_key_signature_rule(const LogSink& log) {
    g_tolerant.store(true, std::memory_order_release);
    log_to(log,
         "[MIDI] Tolerant key signatures installed: key signatures with invalid keys now decode as no key");
}

bool tolerant_key_signatures() noexcept { return g_tolerant.load(std::memory_order_acquire); }

}  // namespace tolvo
