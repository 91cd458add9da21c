#pragma once
// The program's one window. It creates the parts (device row, family
// sliders, player, setlist group, channel table, audio group), connects them
// to the router and to each other, runs the two display timers, serves as
// the lyrics server's host and closes everything down in order.
//
// Construction brings the system up: setlists, layout, devices and the
// router's first start, the lyrics server, timers (main_window.cpp); the
// lyrics-server host side lives in main_window_host.cpp, the audio panel's
// handlers in main_window_audio.cpp, the theme in main_window_theme.cpp and
// the update notice and About box in main_window_update.cpp.
//
// Thread: GUI thread only, except the LyricServerHost functions marked for
// the server thread.

#include <QSize>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/setlists.h"
#include "core/settings.h"
#include "gui/devices/device_selection.h"
#include "gui/window/label_mirror.h"
#include "gui/setlists/setlist_check_dialog.h"
#include "gui/setlists/setlist_position.h"
#include "gui/setlists/song_list_widget.h"
#include "server/lyric_server.h"
#include "server/lyric_server_host.h"
#include "server/router_state_source.h"

class QGroupBox;
class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QShortcut;
class QTimer;

namespace tolvo {

class AudioSettingsPanel;
class SoundBanner;
class ChannelTable;
class FamilySliders;
class FileSaveNotice;
class JoinDialog;
struct JoinAddresses;
class ClockOutputMenu;
class LinkBridge;
class MidiRouter;
class PlayerControls;
class SetlistFlow;
class SessionKeeper;
class SetlistPanel;
class StageShortcuts;
class UpdateCheck;
class UserDialogs;

struct MainWindowOptions {
    std::string lyric_host = LyricServer::DEFAULT_HOST;
    int lyric_port = LyricServer::DEFAULT_PORT;  // 0: any free port
    std::shared_ptr<UserDialogs> dialogs;         // null: the real dialogs
    PortLister ports;                             // empty: the MIDI system's
    std::optional<QString> update_url;            // none: the build's endpoint
    SetlistChecker setlist_checker;               // empty: no "Check setlist…"
    bool announce_lyrics = true;                  // the page announced by name (zeroconf)
};

class MainWindow : public QWidget, public SongDropHandler, public LyricServerHost {
    Q_OBJECT

public:
    explicit MainWindow(MidiRouter& router, MainWindowOptions options = {});
    ~MainWindow() override;

    MidiRouter& router;
    std::vector<Setlist> setlists;
    SetlistPosition position;
    std::optional<QString> _latest_version;
    std::optional<QVariantMap> _latest_info;

    QMenuBar* menu_bar = nullptr;
    QMenu* sync_menu = nullptr;  // Ableton Link's switches and the clock output
    DeviceSelection* devices = nullptr;
    QLabel* lbl_sf = nullptr;
    QPushButton* btn_sf = nullptr;
    QPushButton* btn_settings = nullptr;
    QLabel* lbl_update = nullptr;
    QPushButton* btn_update = nullptr;
    QGroupBox* group_audio = nullptr;
    AudioSettingsPanel* audio_panel = nullptr;
    FamilySliders* familyTable = nullptr;
    PlayerControls* player = nullptr;
    SoundBanner* sound_banner = nullptr;  // under the player: why the synthesizer is silent
    SetlistPanel* setlist_group = nullptr;
    SetlistFlow* setlist_flow = nullptr;
    ChannelTable* table = nullptr;
    FileSaveNotice* save_notice = nullptr;  // a file that could not be saved

    QTimer* timer = nullptr;     // 10 ms: the router's event pump
    QTimer* ui_timer = nullptr;  // 80 ms: the display refresh
    QShortcut* play_pause_shortcut = nullptr;
    StageShortcuts* stage_shortcuts = nullptr;  // the stage keys and their Help table
    SessionKeeper* session_keeper = nullptr;    // the session file, stored and restored
    LinkBridge* link_bridge = nullptr;          // tempo and start/stop shared over Ableton Link
    ClockOutputMenu* clock_output_menu = nullptr;  // where the MIDI beat clock goes

    // Position, family sliders and channel table from the router's state.
    void update_table();

    void open_midi_from_external(const QString& path);
    void _on_open_lyrics_clicked();
    // View > Join from a tablet: the page's address as a QR code, plain
    // until the performer asks for the remote-control code.
    void _show_join_dialog();
    JoinAddresses join_addresses() const;
    JoinDialog* join_dialog = nullptr;  // made when first opened
    QAction* action_join = nullptr;
    void _on_open_setlists();
    void _show_about_box();
    void _show_shortcuts();
    void _on_song_finished();
    void _on_nano_activity(const QString& text);
    void _on_update_available(const QString& latest_version, const QVariantMap& info);
    void _on_update_button_clicked();
    void _show_update_banner(const QString& latest_version, const QVariantMap& info);

    // Audio panel and SoundFont (main_window_audio.cpp).
    void _toggle_audio_settings();
    void _on_audio_settings_changed();
    void _apply_audio_settings_to_synth();
    void _store_audio_settings_in_settings();
    void _load_audio_settings_from_settings();
    void _update_sf_button_label(const QString& path);
    void _on_browse_soundfont();
    // The performer chose another audio driver or device.
    void _on_audio_driver_changed();
    // The audio panel's driver line and the banner, from the running synthesizer.
    void _show_sound_state();

    // Theme (main_window_theme.cpp).
    bool _is_dark() const;
    void _apply_theme_colors();
    // The bundled icons of Load, Next, Lyrics and Settings (its arrow shows
    // whether the audio panel is open), in the theme's button text colour.
    void _show_button_icons();
    // View > Theme: follow the desktop, or always light or dark; stored at
    // once and applied at once.
    void _choose_theme(ThemeChoice choice);
    // System, Light, Dark, in the order of ThemeChoice.
    QAction* theme_actions[3] = {};
    QString button_style_default;
    QString button_style_active;

    LyricServer* lyric_server() const { return lyric_server_.get(); }

    // SongDropHandler
    bool _songs_drop_event(QDropEvent* event) override;
    bool _songs_drag_accepted(const QDropEvent* event) const override;

    // LyricServerHost: server thread
    LyricStateSource* state_source() override { return &lyric_source_; }
    LabelTexts label_texts() const override { return labels_.texts(); }
    bool offers(TransportAction) const override { return true; }
    QObject* gui_context() override { return this; }
    // LyricServerHost: GUI thread
    void run_transport(TransportAction action) override;
    void set_router_transpose(int semitones) override;
    int router_transpose() const override;
    void show_transpose(int semitones) override;
    void set_router_tempo(int percent) override;
    void set_router_family_volume(int family, int value) override;
    void set_family_slider(int family, int value) override;
    void request_repaint() override;
    void warn_user(const std::string& title, const std::string& text) override;

signals:
    void update_available(const QString& latest_version, const QVariantMap& info);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void set_window_icon();
    void make_stage_shortcuts();
    QSize start_size() const;
    // The notice for a damaged setlist file, if there was one.
    std::optional<QString> load_setlists_at_start(const QString& path);
    void report_damaged_files_later(const QStringList& notices);
    void _build_ui();
    QLayout* build_device_row();
    void wire_audio_controls();
    void warn_soundfont_failed(const QString& path, const QString& why);
    void watch_soundfont_start(const QString& path, const std::string& previous);
    // A chosen SoundFont that did not load: `previous` is stored and used
    // again, and the performer is told why.
    void refuse_soundfont(const QString& path, const QString& why, const std::string& previous);
    void _check_for_updates();
    void start_lyric_server();

    std::shared_ptr<UserDialogs> dialogs_;
    MainWindowOptions options_;
    LabelMirror labels_;
    RouterStateSource lyric_source_;
    std::unique_ptr<LyricServer> lyric_server_;
    UpdateCheck* update_check_ = nullptr;
    bool applying_theme_ = false;
    int router_generation_ = 0;  // counts router restarts
    QSize size_before_audio_panel_;  // invalid while the panel is closed
    bool setlist_hidden_for_audio_panel_ = false;
};

}  // namespace tolvo
