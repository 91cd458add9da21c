#pragma once
// How song time (seconds of the file's own tempo map) maps to the playback
// clock when the performer scales the tempo, and how that map is handed to
// readers that may not wait.
//
// A run's map is a straight line through an anchor: the song reaches
// `anchor_t` at `anchor_ns` and then advances `scale` song seconds per real
// second. A live tempo change does not move what is already heard: it ends
// the old line at a switch time and starts the new one there, at the song
// position the old line had reached, so the position stays continuous.
//
// Thread: TempoLine and RunClock are plain values, used by whoever holds
// them. PublishedClock is written by one writer at a time (under the
// router's output lock, or on the GUI thread while no worker runs) and read
// lock-free by any thread.

#include <atomic>
#include <cstdint>
#include <limits>

namespace tolvo {

// The tempo scale in percent: 25 to 200, 100 is the file's own tempo.
inline constexpr int TEMPO_PERCENT_MIN = 25;
inline constexpr int TEMPO_PERCENT_MAX = 200;
int clamp_tempo_percent(int percent) noexcept;
inline double tempo_scale_of(int percent) noexcept { return static_cast<double>(clamp_tempo_percent(percent)) / 100.0; }

struct TempoLine {
    std::int64_t anchor_ns = 0;
    double anchor_t = 0.0;
    double scale = 1.0;

    // When song time `t` is due on the playback clock. Non-decreasing in t,
    // and at scale 1 with anchor_t 0 exactly anchor_ns + seconds_to_ns(t).
    std::int64_t due_ns(double t) const noexcept;
    // The song position at playback clock time `ns`.
    double position_at(std::int64_t ns) const noexcept;
};

// The map of one run: `before` until `switch_ns`, `after` from then on.
struct RunClock {
    static constexpr std::int64_t NO_SWITCH = std::numeric_limits<std::int64_t>::max();

    TempoLine before;
    std::int64_t switch_ns = NO_SWITCH;
    TempoLine after;

    double position_at(std::int64_t ns) const noexcept;
    // When song time `t` is due: on `before` up to the switch's song time.
    std::int64_t due_ns(double t) const noexcept {
        return switch_ns != NO_SWITCH && t >= after.anchor_t ? after.due_ns(t) : before.due_ns(t);
    }
    // The line in force at `ns`.
    const TempoLine& line_at(std::int64_t ns) const noexcept { return ns < switch_ns ? before : after; }
    // A change of scale that takes effect at `at_ns`: the new line starts
    // where the map in force at that time has the song. A change at the
    // pending switch itself only replaces the scale after it; a switch
    // already passed becomes the start of the map (the map keeps two lines).
    void change_scale(std::int64_t at_ns, double scale) noexcept;
};

// A run's map for lock-free readers (the position display, the lyrics
// server): a sequence counter around the fields, the reader retries while a
// write is under way. Holds "not playing" as well.
class PublishedClock {
public:
    void publish(const RunClock& clock) noexcept;
    void clear() noexcept;
    // False while not playing.
    bool read(RunClock& out) const noexcept;

private:
    void write(bool valid, const RunClock& clock) noexcept;

    std::atomic<std::uint32_t> seq_{0};
    std::atomic<bool> valid_{false};
    std::atomic<std::int64_t> before_ns_{0}, switch_ns_{RunClock::NO_SWITCH}, after_ns_{0};
    std::atomic<double> before_t_{0.0}, before_scale_{1.0}, after_t_{0.0}, after_scale_{1.0};
};

}  // namespace tolvo
