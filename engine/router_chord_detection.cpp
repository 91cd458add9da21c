// MidiRouter: chords found in the notes of a song that names none. The
// detection runs on a worker thread of its own, so a song plays at once and
// its chords appear when they are ready.

#include <chrono>
#include <exception>

#include "core/background_thread.h"
#include "core/logging.h"
#include "engine/midi_router.h"
#include "engine/playback_clock.h"
#include "lyrics/chord_detection.h"

namespace tolvo {

void MidiRouter::start_chord_detection(ParsedMidiFilePtr file, std::optional<MusicalKey> key_signature,
                                       std::shared_ptr<const std::vector<ChordSpan>> replaces) {
    stop_chord_detection();
    if (!file) return;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    chord_cancel_ = cancel;
    chord_detection_running_.store(true, std::memory_order_release);
    try {
        chord_thread_ = std::thread(&MidiRouter::chord_detection_worker, this, std::move(file), key_signature,
                                    std::move(replaces), std::move(cancel));
    } catch (const std::exception& e) {
        chord_detection_running_.store(false, std::memory_order_release);
        log_debug(std::string("[LYRICS] Chord detection not started: ") + e.what());
    }
}

void MidiRouter::stop_chord_detection() {
    if (chord_cancel_) chord_cancel_->store(true, std::memory_order_relaxed);
    // The worker looks at the flag every few thousand notes, so this wait
    // is short even for a large song.
    if (chord_thread_.joinable()) chord_thread_.join();
    chord_cancel_.reset();
}

bool MidiRouter::wait_for_chord_detection(double timeout_s) {
    const double until = mono_now() + timeout_s;
    while (chord_detection_running_.load(std::memory_order_acquire)) {
        if (mono_now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (chord_thread_.joinable()) chord_thread_.join();
    return true;
}

void MidiRouter::chord_detection_worker(ParsedMidiFilePtr file, std::optional<MusicalKey> key_signature,
                                        std::shared_ptr<const std::vector<ChordSpan>> replaces,
                                        std::shared_ptr<std::atomic<bool>> cancel) {
    make_this_thread_background();
    try {
        ChordDetectionResult found = detect_chords(*file, key_signature, cancel.get());
        if (!cancel->load(std::memory_order_relaxed) && !found.spans.empty()) {
            auto spans = std::make_shared<const std::vector<ChordSpan>>(std::move(found.spans));
            bool installed = false;
            {
                std::lock_guard<std::mutex> lock(lyric_mutex_);
                // Only the list this detection was started for is replaced.
                if (chords_original_ == replaces) {
                    chords_original_ = std::move(spans);
                    chord_key_ = found.key;
                    chords_detected_ = true;
                    installed = true;
                }
            }
            if (installed) publish_transposed_chords();
        }
    } catch (const std::exception& e) {
        // Chords are a convenience for the band; the song plays regardless.
        log_debug(std::string("[LYRICS] Chord detection failed: ") + e.what());
    }
    chord_detection_running_.store(false, std::memory_order_release);
}

}  // namespace tolvo
