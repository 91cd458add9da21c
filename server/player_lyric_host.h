#pragma once
// A window stand-in for programs that play without the main window
// (tolvo-play, the viewer test server): a list of songs played in order
// through a MidiRouter, the two label texts the viewer shows, and the
// remote actions of the lyrics server carried out the way the window's own
// handlers do.
//
// Thread: GUI (the thread that owns the object and runs its event loop),
// except the functions LyricServerHost marks for the server thread.

#include <QObject>

#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "server/lyric_server_host.h"
#include "server/router_state_source.h"

namespace tolvo {

class MidiRouter;

class PlayerLyricHost : public QObject, public LyricServerHost {
public:
    using Log = std::function<void(const std::string&)>;

    PlayerLyricHost(MidiRouter& router, std::vector<std::string> songs, Log log);

    // Loads song `index` of the list and updates the labels. False (logged)
    // when it cannot be loaded; the previous song then stays.
    bool load(std::size_t index);
    std::size_t song_index() const { return index_; }

    // The window's play/pause, stop and next.
    void toggle_playback();
    void stop();
    void next();

    int shown_transpose() const { return shown_transpose_; }
    const std::array<int, 8>& shown_family() const { return shown_family_; }

    // LyricServerHost, server thread.
    LyricStateSource* state_source() override { return &source_; }
    LabelTexts label_texts() const override;
    bool offers(TransportAction) const override { return true; }
    QObject* gui_context() override { return this; }

    // LyricServerHost, GUI thread.
    void run_transport(TransportAction action) override;
    void set_router_transpose(int semitones) override;
    void set_router_tempo(int percent) override;
    int router_transpose() const override;
    void show_transpose(int semitones) override { shown_transpose_ = semitones; }
    void set_router_family_volume(int family, int value) override;
    void set_family_slider(int family, int value) override;
    void request_repaint() override {}
    void warn_user(const std::string& title, const std::string& text) override;

private:
    void set_labels(std::string title, std::string next);

    MidiRouter& router_;
    RouterStateSource source_;
    std::vector<std::string> songs_;
    Log log_;
    std::size_t index_ = 0;
    bool loaded_ = false;
    int shown_transpose_ = 0;
    std::array<int, 8> shown_family_{127, 127, 127, 127, 127, 127, 127, 127};

    mutable std::mutex label_mutex_;  // the server thread reads the labels
    LabelTexts labels_{"No song loaded", ""};
};

}  // namespace tolvo
