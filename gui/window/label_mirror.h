#pragma once
// A copy of the song-title and next-track label texts for the lyrics server
// thread, which must never read a widget. The GUI thread writes it whenever
// either label changes; the server thread reads it.
//
// Thread: set_* on the GUI thread, texts() on any thread.

#include <QString>
#include <mutex>
#include <string>

#include "server/lyric_server_host.h"

namespace tolvo {

class LabelMirror {
public:
    void set_song_title(const QString& text) {
        std::string utf8 = text.toStdString();
        std::lock_guard<std::mutex> lock(mutex_);
        texts_.song_title = std::move(utf8);
    }

    void set_next_track(const QString& text) {
        std::string utf8 = text.toStdString();
        std::lock_guard<std::mutex> lock(mutex_);
        texts_.next_track = std::move(utf8);
    }

    LabelTexts texts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }

private:
    mutable std::mutex mutex_;
    LabelTexts texts_{"No song loaded", ""};
};

}  // namespace tolvo
