#pragma once
// What the lyrics server needs from the window it serves: a way to read the
// router's state for /api/lyrics, the two label texts, and the operations
// that remote commands carry out. (The control token comes from the
// settings, not from the window: see LyricServer.)
//
// The server thread only reads (the first group below). Everything that
// changes the router or a widget runs on the GUI thread: the server posts it
// to the event loop of gui_context() and never waits for it.

#include <string>

#include "server/lyric_state.h"

class QObject;

namespace tolvo {

// The router's playback, lyric and mixing state as one snapshot.
// Thread: the lyrics server thread; implementations read atomics or take the
// router's lyric lock, never the GUI thread's objects.
class LyricStateSource {
public:
    virtual ~LyricStateSource() = default;

    // Everything but the label texts. May move the lyric engine's cursor.
    virtual LyricSnapshot snapshot() = 0;

    // The router's transpose as it is now.
    virtual int transpose_value() const = 0;
    // The router's tempo scale in percent as it is now.
    virtual int tempo_percent() const { return 100; }
};

// The texts of the window's song-title and next-track labels.
struct LabelTexts {
    std::string song_title;  // e.g. "No song loaded"
    std::string next_track;  // e.g. "Next: Song B"; "" when the window has none
};

enum class TransportAction { play, stop, next };

class LyricServerHost {
public:
    virtual ~LyricServerHost() = default;

    // --- Server thread ------------------------------------------------------

    // Null while the window has no router.
    virtual LyricStateSource* state_source() = 0;

    // A copy taken under the window's label mutex.
    virtual LabelTexts label_texts() const = 0;

    // Whether the window has the operation for `action` at all.
    virtual bool offers(TransportAction action) const = 0;

    // Posted actions run on this object's thread, in arrival order, and are
    // dropped once the object is destroyed.
    virtual QObject* gui_context() = 0;

    // --- GUI thread ---------------------------------------------------------

    virtual void run_transport(TransportAction action) = 0;

    // The router's set_transpose and a read of its transpose afterwards.
    virtual void set_router_transpose(int semitones) = 0;
    virtual int router_transpose() const = 0;

    // Shows the value on the transpose control without its change
    // notification, so the router is not called a second time.
    virtual void show_transpose(int semitones) = 0;

    // The router's tempo scale (clamped to 25..200), shown on the window's
    // tempo control without its change notification.
    virtual void set_router_tempo(int /*percent*/) {}

    // The router's family volume entry and set_family_volume.
    virtual void set_router_family_volume(int family, int value) = 0;

    // Moves the family slider; its own change handling updates its label.
    virtual void set_family_slider(int family, int value) = 0;

    virtual void request_repaint() = 0;

    // A warning box over the window (used when the port is taken). May be a
    // no-op where there is no window to show it on.
    virtual void warn_user(const std::string& title, const std::string& text) = 0;
};

}  // namespace tolvo
