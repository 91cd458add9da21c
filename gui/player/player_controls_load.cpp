// PlayerControls: loading a single file, from the Load MIDI dialog or from
// the operating system (command line, open requests).

#include <unistd.h>

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include "core/logging.h"
#include "engine/prepared_song.h"
#include "gui/player/player_controls.h"
#include "gui/player/song_loader.h"
#include "gui/setlists/setlist_position.h"
#include "gui/player/transpose_control.h"
#include "gui/window/user_dialogs.h"
#include "engine/midi_router.h"
#include "midi/file_bytes.h"
#include "midi/song_length.h"

namespace tolvo {

namespace {

// Title of the error box shown when a load fails.
const char* const LOAD_ERROR_TITLE = "Error loading MIDI";

// The error box text: the path on its own line, a blank line, then the loader's reason.
QString load_error_text(const QString& path, const char* error) {
    return QStringLiteral("Could not load\n%1\n\n%2").arg(path, QString::fromUtf8(error));
}

}  // namespace

// Superseded loads get no dropped callback here, so their `then` never runs; only the last load
// asked for can change the labels.
void PlayerControls::load_song(const QString& path, std::function<void()> then) {
    const auto done = [this, path, then = std::move(then)](SongLoader::Result&& result) {
        if (!result.song) {
            // The router keeps the previous song whole when a load fails, so
            // the labels keep describing it and it can still be played.
            log_debug("[MIDI] Could not load " + path.toStdString() + ": " + result.error);
            dialogs_.critical(window(), QString::fromLatin1(LOAD_ERROR_TITLE),
                              load_error_text(path, result.error.c_str()));
            return;
        }
        // The router hands back the timeline it replaced, and the loader frees that on a worker
        // thread so a big song's teardown never stalls the GUI.
        loader_->release(router_.install_song(std::move(*result.song)));
        // play_state calls a song stopped only when its path equals played_path_, so clearing it
        // makes even a reload of the same file read LOADED.
        played_path_.clear();
        // A delayed start still waiting belonged to the song before and must not start this one.
        cancel_pending_start();
        if (on_song_loaded) on_song_loaded();
        then();
    };
    // `done` runs on the GUI thread, either later or inside this call when a fitting prefetched
    // song is ready.
    loader_->load(path.toStdString(), done);
}

void PlayerControls::_on_load_midi_clicked() {
    // The dialog opens in the current song's folder; with no song yet, the empty folder leaves the
    // choice to the dialog.
    const QString folder = current_midi_path.empty()
                               ? QString()
                               : QFileInfo(QString::fromStdString(current_midi_path)).absolutePath();
    const QString path = dialogs_.open_file(window(), QStringLiteral("Select MIDI file"), folder,
                                            QStringLiteral("MIDI files (*.mid *.midi *.kar);;All files (*)"));
    // A cancelled dialog changes nothing, and the song that plays goes on.
    if (path.isEmpty()) return;

    position_.setlist_mode = false;
    position_.current_setlist_index.reset();
    position_.current_song_index.reset();
    position_.next_song_index.reset();
    // Next stays off until a successful load calls _update_next_button_state.
    btn_next->setEnabled(false);

    // The old song is stopped and silenced before preparing starts; a router error here must not
    // keep the new file from loading.
    try {
        router_.stop_playback();
        router_.panic();
    } catch (const std::exception&) {
    }
    load_song(path, [this, path] {
        transpose_control->reset();

        current_midi_path = path.toStdString();
        router_.set_current_song_path(current_midi_path);
        router_.clear_position();

        set_song_title(QFileInfo(path).fileName());
        set_next_track(QString());
        lbl_setlist_index->clear();
        lbl_time_current->setText(QStringLiteral("00:00"));
        // An empty length text shows as 00:00.
        const std::string total = format_length(router_.song_length());
        lbl_time_total->setText(total.empty() ? QStringLiteral("00:00") : QString::fromStdString(total));

        is_playing = false;
        _was_playing_before_seek = false;
        position_._loaded_from_setlist = false;
        position_._current_setlist_index.reset();
        position_._current_song_index.reset();
        _update_next_button_state();
    });
}

void PlayerControls::open_midi_from_external(const QString& path) {
    if (path.isEmpty()) return;
    const QFileInfo info(path);
    // A folder dropped on the program icon is not a song.
    if (info.isDir()) return;
    const QString absolute = info.absoluteFilePath();
    // A dangling link passes this check and is left to the open below to refuse.
    if (!QFileInfo::exists(absolute) && !QFileInfo(absolute).isSymLink()) {
        dialogs_.warning(window(), QStringLiteral("File not found"),
                         QStringLiteral("The file does not exist:\n") + absolute);
        return;
    }
    // A FIFO, a device or a socket is refused before the song that plays is
    // stopped, and without waiting on it.
    try {
        ::close(open_song_file(absolute.toStdString()));
    } catch (const std::exception& e) {
        dialogs_.warning(window(), QStringLiteral("Cannot open file"), QString::fromStdString(e.what()));
        return;
    }

    // Setlist state goes only once the file is known to open, so a refused file leaves the set as
    // it was.
    position_.clear();
    try {
        router_.set_transpose(0);
        // The blocker keeps the control's change signal quiet while it is set to match the router.
        const QSignalBlocker block(transpose_control);
        transpose_control->set_value(0);
    } catch (const std::exception&) {
    }
    try {
        _on_stop_midi_clicked();
    } catch (const std::exception&) {
    }

    // The file name is captured by value because `info` is gone when the loader reports.
    load_song(absolute, [this, name = info.fileName()] {
        set_song_title(name);
        set_next_track(QString());
        lbl_setlist_index->clear();
        _update_next_button_state();
    });
}

}  // namespace tolvo
