/*
 * Builds and runs the main window. The constructor loads settings and setlists, lays out the
 * panels, starts the router through the device selection, restores the session and starts the Link
 * bridge, the lyrics server and the two timers, in that order. Because several steps depend on
 * earlier ones, the order matters. The player reaches the setlists, the setlist flow and the
 * channel table only through std::function callbacks assigned here, which look those widgets up
 * each time they are called. On close, state is stored and the router, Link session and lyrics
 * server are shut down one after another before settings are saved.
 */
#include "gui/window/main_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "core/local_ip.h"
#include "core/logging.h"
#include "core/settings.h"
#include "core/tolvo_core.h"
#include "gui/devices/audio_panel.h"
#include "gui/devices/clock_output_menu.h"
#include "gui/devices/sound_banner.h"
#include "gui/player/channel_table.h"
#include "gui/player/family_sliders.h"
#include "gui/player/player_controls.h"
#include "gui/setlists/setlist_flow.h"
#include "gui/setlists/setlist_panel.h"
#include "gui/player/timing_light.h"
#include "gui/player/tempo_control.h"
#include "gui/player/transpose_control.h"
#include "gui/window/file_save_notice.h"
#include "gui/window/join_dialog.h"
#include "gui/window/link_bridge.h"
#include "gui/window/session_keeper.h"
#include "gui/window/stage_shortcuts.h"
#include "gui/window/user_dialogs.h"
#include "gui/window/window_file_notices.h"
#include "gui/window/window_theme.h"
#include "engine/midi_router.h"
#include "engine/playback_clock.h"
#include "server/join_address.h"
#include "gui/widgets/outside_text.h"

namespace tolvo {

namespace {

constexpr int PUMP_INTERVAL_MS = 10;
constexpr int REFRESH_INTERVAL_MS = 80;
// A fixed number: the title and the Open-lyrics URL use it whatever port options_ asked for or the
// server bound, while join_addresses reads the bound port instead.
constexpr int LYRICS_PORT_IN_TITLE = 8765;
// Passed to the channel table as its idle colour, one per theme, chosen in update_table by
// _is_dark().
const QColor IDLE_DARK(32, 32, 32);
const QColor IDLE_LIGHT(232, 232, 232);

}  // namespace

// dialogs_ is declared before options_, so it reads options.dialogs before the move below empties
// options; a null pointer falls back to the real dialogs.
MainWindow::MainWindow(MidiRouter& router_ref, MainWindowOptions options)
    : router(router_ref),
      dialogs_(options.dialogs ? options.dialogs : std::make_shared<UserDialogs>()),
      options_(std::move(options)),
      lyric_source_(router_ref) {
    // Connected before devices exists (it is made in _build_ui), which is why _on_nano_activity
    // checks devices for null.
    connect(&router, &MidiRouter::nano_activity, this, &MainWindow::_on_nano_activity);
    connect(this, &MainWindow::update_available, this, &MainWindow::_on_update_available);
    set_window_icon();
    // Before the first save below, which may already meet a full disk.
    save_notice = new FileSaveNotice(this);

    // Notices from damaged settings and setlist files are gathered here and shown together in one
    // box at the end of the constructor.
    QStringList notices;
    if (auto notice = settings_damage_notice(take_settings_damage())) notices << *notice;
    if (auto notice = load_setlists_at_start(setlists_path())) notices << *notice;

    setWindowTitle(QStringLiteral("TOLVO – v%1 - %2:%3")
                       .arg(QLatin1String(VERSION), QString::fromStdString(get_local_ip()))
                       .arg(LYRICS_PORT_IN_TITLE));
    resize(start_size());

    // _build_ui creates devices, audio_panel and player, which every following step uses.
    _build_ui();
    // Fills the panel and sets the driver choice before the router's first start, so that first
    // synthesizer already uses the stored driver.
    _load_audio_settings_from_settings();
    wire_audio_controls();
    devices->_populate_devices();
    // Every restart starts a fresh synthesizer at its own start values.
    connect(devices, &DeviceSelection::router_restarted, this, &MainWindow::_apply_audio_settings_to_synth);
    connect(devices, &DeviceSelection::router_restarted, player, &PlayerControls::_on_router_restarted);
    connect(&router, &MidiRouter::outputs_changed, player, &PlayerControls::_on_outputs_changed);
    // The router's first start; the router_restarted connections above and in wire_audio_controls
    // must already exist so this start also reaches the synthesizer, the player, the generation
    // counter and the sound state.
    devices->_restart_router();
    // The synthesizer's reasons belong in the window, not only in the log.
    if (!router.synth_start_notice().empty())
        notices << QString::fromStdString(router.synth_start_notice());
    // A start error gets an explanatory first line, while a start notice is shown as the router
    // gives it.
    if (!router.synth_start_error().empty())
        notices << QStringLiteral("The internal synthesizer could not start:\n%1")
                       .arg(QString::fromStdString(router.synth_start_error()));
    _check_for_updates();

    make_stage_shortcuts();

    // Back where the performer was before the program last ended, however
    // it ended; from here on the session file follows the window.
    session_keeper = new SessionKeeper(*this);
    session_keeper->restore();
    session_keeper->start();

    // Once the router runs: a Link switch left on joins the session here.
    link_bridge = new LinkBridge(
        router, [this] { return router.is_playing() || player->start_pending(); }, this);
    link_bridge->add_to_menu(sync_menu);
    sync_menu->addSeparator();
    clock_output_menu = new ClockOutputMenu(router, sync_menu);
    // The player asks the bridge for the delay each time it starts, so the value is read fresh
    // rather than fixed here.
    player->start_delay = [this] { return link_bridge->start_delay(); };
    // Through the control, so the window shows the speed the session set.
    link_bridge->apply_tempo_percent = [this](int percent) { player->tempo_control->set_value(percent); };

    start_lyric_server();
    setStyleSheet(window_style_sheet());
    _apply_theme_colors();

    // update_table runs both on each state change and on every 80 ms tick, so a change shows at
    // once and position keeps moving between changes.
    connect(&router, &MidiRouter::state_changed, this, &MainWindow::update_table);
    connect(&router, &MidiRouter::song_finished, this, &MainWindow::_on_song_finished);
    connect(&router, &MidiRouter::control_action, player, &PlayerControls::_on_control_action);

    timer = new QTimer(this);
    timer->setInterval(PUMP_INTERVAL_MS);
    connect(timer, &QTimer::timeout, this, [this] { router.process_events(); });
    // The end of a song is not left waiting for the next tick: the set's
    // change starts the moment the worker ends the song.
    if (router.song_end_fd() >= 0) {
        auto* song_end = new QSocketNotifier(router.song_end_fd(), QSocketNotifier::Read, this);
        connect(song_end, &QSocketNotifier::activated, this, [this] { router.process_events(); });
    }
    ui_timer = new QTimer(this);
    ui_timer->setInterval(REFRESH_INTERVAL_MS);
    connect(ui_timer, &QTimer::timeout, this, &MainWindow::update_table);
    // Started only now, after every connection, so no tick reaches a part that is not wired yet.
    timer->start();
    ui_timer->start();

    // Last, so the box follows a fully built window.
    report_damaged_files_later(notices);
}

MainWindow::~MainWindow() {
    // The server thread reads this window; it must end before the window.
    if (lyric_server_) lyric_server_->stop();
}

// Worked example: a 1024×728 available area leaves room 1008×680, so 900×750 becomes 900×680; a
// 600×400 area still gets 640×480, since the floor wins over the room.
QSize MainWindow::start_size() const {
    QSize wanted(900, 750);
    // A small screen (1024×768 on a laptop on a music stand) gets a window
    // that fits it, title bar and panels included.
    if (const QScreen* s = screen()) {
        const QSize room = s->availableGeometry().size() - QSize(16, 48);
        wanted = wanted.boundedTo(room).expandedTo(QSize(640, 480));
    }
    return wanted;
}

// A missing or unreadable icon is only logged; the window keeps its default icon and the start
// goes on.
void MainWindow::set_window_icon() {
    const QString path = resource_path(QStringLiteral("Icon/icon.ico"));
    QString error;
    if (!QFileInfo(path).isFile()) {
        error = QStringLiteral("no such file: ") + path;
    } else {
        const QIcon icon(path);
        if (icon.isNull() || icon.availableSizes().isEmpty())
            error = QStringLiteral("unreadable icon: ") + path;
        else
            setWindowIcon(icon);
    }
    if (!error.isEmpty()) log_debug("[ICON] Kon window icon niet zetten: " + error.toStdString());
}

std::optional<QString> MainWindow::load_setlists_at_start(const QString& path) {
    // Checked before loading, because the empty case below saves a file at this path.
    const bool existed = QFileInfo::exists(path);
    setlists = load_setlists(path);
    // Asked before "First Setlist" is saved over the place of a damaged file.
    std::optional<QString> notice = setlists_damage_notice(path, existed);
    // An empty result, whether from a new, empty or damaged file, gets one setlist and is saved,
    // so the panels start with at least one setlist.
    if (setlists.empty()) {
        setlists.emplace_back(FIRST_SETLIST_NAME);
        save_setlists(setlists, path);
    }
    return notice;
}

void MainWindow::report_damaged_files_later(const QStringList& notices) {
    // Nothing to show means no timer and no box.
    if (notices.isEmpty()) return;
    // Shown once the event loop runs, so the box sits over the window.
    QTimer::singleShot(0, this, [this, text = notices.join(QStringLiteral("\n\n"))] {
        dialogs_->warning(this, QStringLiteral("Tolvo"), text);
    });
}

void MainWindow::_build_ui() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 4, 8, 4);
    root->setSpacing(4);

    menu_bar = new QMenuBar(this);
    QMenu* view = menu_bar->addMenu(QStringLiteral("&View"));
    QMenu* theme = view->addMenu(QStringLiteral("&Theme"));
    auto* theme_group = new QActionGroup(theme);
    // The three entries map each ThemeChoice to its menu text; the stored setting decides which
    // one starts checked.
    const std::pair<ThemeChoice, QString> themes[] = {{ThemeChoice::system, QStringLiteral("&System")},
                                                      {ThemeChoice::light, QStringLiteral("&Light")},
                                                      {ThemeChoice::dark, QStringLiteral("&Dark")}};
    for (const auto& [choice, name] : themes) {
        QAction* action = theme->addAction(name);
        action->setCheckable(true);
        action->setChecked(settings().theme == choice);
        theme_group->addAction(action);
        // Indexed by the choice's value, so the action for a choice can be found from the stored
        // setting.
        theme_actions[static_cast<int>(choice)] = action;
        // A copy of the structured binding, since C++17 lambdas cannot capture structured bindings
        // directly.
        connect(action, &QAction::triggered, this, [this, choice = choice] { _choose_theme(choice); });
    }
    view->addSeparator();
    action_join = view->addAction(QStringLiteral("&Join from a tablet…"));
    connect(action_join, &QAction::triggered, this, &MainWindow::_show_join_dialog);
    sync_menu = menu_bar->addMenu(QStringLiteral("&Sync"));
    QMenu* help = menu_bar->addMenu(QStringLiteral("&Help"));
    connect(help->addAction(QStringLiteral("Keyboard shortcuts…")), &QAction::triggered, this,
            &MainWindow::_show_shortcuts);
    connect(help->addAction(QStringLiteral("About Tolvo…")), &QAction::triggered, this, &MainWindow::_show_about_box);
    root->setMenuBar(menu_bar);

    root->addLayout(build_device_row());

    group_audio = new QGroupBox(QStringLiteral("Audio settings"), this);
    group_audio->setCheckable(false);
    audio_panel = new AudioSettingsPanel(group_audio);
    auto* audio_layout = new QVBoxLayout(group_audio);
    audio_layout->addWidget(audio_panel);
    group_audio->hide();
    root->addWidget(group_audio);

    familyTable = new FamilySliders(router, this);
    root->addWidget(familyTable);

    player = new PlayerControls(router, *dialogs_, labels_, position, this);
    // table is made further down; the lambda reads it only when called, after construction.
    player->on_song_loaded = [this] { table->_reset_channel_active_ui(); };
    // Out-of-range indices give nullopt: with 2 setlists, setlist 2 or -1 returns nothing, and
    // setlist 1 returns its song count.
    player->setlist_song_count = [this](int setlist) -> std::optional<int> {
        if (setlist < 0 || setlist >= static_cast<int>(setlists.size())) return std::nullopt;
        return static_cast<int>(setlists[static_cast<std::size_t>(setlist)].songs.size());
    };
    // No range check here: .at throws std::out_of_range for bad indices, so callers need indices
    // already checked, for example with setlist_song_count.
    player->setlist_song_path = [this](int setlist, int song) {
        return setlists.at(static_cast<std::size_t>(setlist)).songs.at(static_cast<std::size_t>(song)).path;
    };
    connect(player->btn_lyrics, &QPushButton::clicked, this, &MainWindow::_on_open_lyrics_clicked);
    connect(player->btn_ch_viewer, &QPushButton::clicked, this, &MainWindow::_on_open_setlists);
    root->addWidget(player);
    sound_banner = new SoundBanner(this);
    connect(sound_banner, &SoundBanner::audio_settings_requested, this, [this] {
        // Toggling an open panel would close it, so the toggle runs only when the panel is hidden;
        // the driver combo gets focus either way.
        if (!group_audio->isVisible()) _toggle_audio_settings();
        audio_panel->combo_driver->setFocus();
    });
    root->addWidget(sound_banner);

    root->addSpacing(12);
    setlist_group = new SetlistPanel(router, setlists, *dialogs_, this);
    setlist_group->setlist_checker = options_.setlist_checker;
    // Stretch 1: the setlist panel takes the window's spare height.
    root->addWidget(setlist_group, 1);
    root->addSpacing(12);

    table = new ChannelTable(router, this);
    root->addWidget(table);

    // Built after the panel and the player because it holds both; the player callbacks below
    // forward its setlist requests through it.
    setlist_flow = new SetlistFlow(router, setlists, position, *setlist_group, *player, *dialogs_, this);
    setlist_flow->reset_channel_activity = [this] { table->_reset_channel_active_ui(); };
    player->activate_setlist_song = [this](const std::string& path, int setlist, int song, bool auto_play) {
        setlist_flow->_on_setlist_song_activated(path, setlist, song, auto_play);
    };
    player->select_setlist_and_song = [this](int setlist, int song) {
        setlist_flow->_select_setlist_and_song(setlist, song);
    };
    player->update_setlist_player_info = [this] { setlist_flow->_update_setlist_player_info(); };

    // Next is usable only in setlist mode at start.
    player->btn_next->setEnabled(position.setlist_mode);
    // On stage the window opens on the running order.
    setlist_group->setFocus();
}

QLayout* MainWindow::build_device_row() {
    // devices first exists here; the constructor's later calls on it depend on this.
    devices = new DeviceSelection(router, *dialogs_, this, options_.ports);

    lbl_sf = new QLabel(QStringLiteral("SoundFont:"), this);
    const Settings& s = settings();
    const SoundFontButtonText sf = soundfont_button_text(QString::fromStdString(s.gm_soundfont_path),
                                                         default_soundfont_path());
    btn_sf = new QPushButton(sf.text, this);
    btn_sf->setToolTip(sf.tooltip);
    btn_sf->setMinimumWidth(260);
    btn_settings = new QPushButton(QStringLiteral("Settings"), this);
    btn_settings->setFixedWidth(90);

    lbl_update = new QLabel(QStringLiteral(" "), this);
    lbl_update->setStyleSheet(QStringLiteral("color: #2e9afe; font-weight: bold;"));
    lbl_update->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The version comes from the network: never markup, never wider than
    // the room there is.
    show_outside_text(lbl_update);
    btn_update = new QPushButton(QStringLiteral("Info..."), this);
    btn_update->hide();

    auto* sf_row = new QHBoxLayout;
    sf_row->addStretch(1);
    sf_row->addWidget(lbl_sf);
    sf_row->addWidget(btn_sf);
    sf_row->addWidget(btn_settings);
    auto* update_row = new QHBoxLayout;
    // The notice takes the row's room (right-aligned) and never more.
    update_row->addWidget(lbl_update, 1);
    update_row->addWidget(btn_update);
    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    right->addLayout(sf_row);
    right->addLayout(update_row);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The device column gets two parts of the width to the right column's three.
    row->addLayout(devices->left_column, 2);
    row->addLayout(right, 3);
    return row;
}

void MainWindow::start_lyric_server() {
    // The server receives a function rather than a token, so each call reads the current token
    // snapshot.
    lyric_server_ = std::make_unique<LyricServer>(options_.lyric_host, options_.lyric_port,
                                                  [] { return control_token_snapshot(); });
    lyric_server_->set_log([](const std::string& line) { log_debug(line); });
    lyric_server_->set_announced(options_.announce_lyrics);
    // A failed start leaves lyric_server_ set but not serving; join_addresses checks is_serving
    // for that reason.
    try {
        lyric_server_->start(this);
    } catch (const std::exception& e) {
        // The player works without the viewer; only the tablets go dark.
        log_debug(std::string("[LYRICS] Lyrics web server not started: ") + e.what());
    }
}

void MainWindow::make_stage_shortcuts() {
    constexpr double SEEK_STEP_S = 10.0;
    // Steps from the control's current value, so repeated presses add up: 0 becomes 1, then 2.
    auto transpose_by = [this](int step) {
        TransposeControl* t = player->transpose_control;
        t->set_value(t->value() + step);  // its signal carries the change to the router
    };
    auto tempo_by = [this](int step) {
        TempoControl* t = player->tempo_control;
        t->set_value(t->value() + step);  // its signal carries the change to the router
    };
    // Pedals send Page Down and Page Up (some send Space); media keys and
    // a keyboard serve the rest.
    std::vector<StageShortcuts::Action> actions{
        {QStringLiteral("Play / Pause"), {QKeySequence(Qt::Key_Space), QKeySequence(Qt::Key_MediaTogglePlayPause)},
         [this] { player->_toggle_playback(); }},
        {QStringLiteral("Stop"), {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::Key_MediaStop)},
         [this] { player->_on_stop_midi_clicked(); }},
        {QStringLiteral("Next song"), {QKeySequence(Qt::Key_PageDown), QKeySequence(Qt::Key_MediaNext)},
         [this] { player->_on_next_clicked(); }},
        {QStringLiteral("Previous song"), {QKeySequence(Qt::Key_PageUp), QKeySequence(Qt::Key_MediaPrevious)},
         [this] { player->_on_previous_clicked(); }},
        {QStringLiteral("Transpose up"), {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal)},
         [transpose_by] { transpose_by(1); }},
        {QStringLiteral("Transpose down"), {QKeySequence(Qt::Key_Minus)}, [transpose_by] { transpose_by(-1); }},
        {QStringLiteral("Tempo +1 %"), {QKeySequence(Qt::Key_BracketRight)}, [tempo_by] { tempo_by(1); }},
        {QStringLiteral("Tempo \u22121 %"), {QKeySequence(Qt::Key_BracketLeft)}, [tempo_by] { tempo_by(-1); }},
        {QStringLiteral("Tempo back to 100 %"), {QKeySequence(Qt::Key_Backslash)},
         [this] { player->tempo_control->reset(); }},
        {QStringLiteral("Panic (all notes off)"), {QKeySequence(Qt::Key_F12)}, [this] { router.panic(); }},
        // With Ctrl, so that the arrows keep moving through lists and sliders.
        {QStringLiteral("Seek back 10 s"), {QKeySequence(Qt::CTRL | Qt::Key_Left)},
         [this] { player->seek_by(-SEEK_STEP_S); }},
        {QStringLiteral("Seek forward 10 s"), {QKeySequence(Qt::CTRL | Qt::Key_Right)},
         [this] { player->seek_by(SEEK_STEP_S); }},
    };
    stage_shortcuts = new StageShortcuts(this, std::move(actions));
    // Kept apart from the others so that one shortcut can be reached directly.
    play_pause_shortcut = stage_shortcuts->shortcut_for(QKeySequence(Qt::Key_Space));
}

void MainWindow::_show_shortcuts() {
    dialogs_->about(this, QStringLiteral("Keyboard shortcuts"), stage_shortcuts->help_text());
}

void MainWindow::update_table() {
    // Read once, so the whole channel table is refreshed against one moment.
    const double now = mono_now();
    player->_update_position_ui();
    player->timing_light->show_summary(router.timing_health());
    familyTable->refresh();
    table->refresh(now, _is_dark() ? IDLE_DARK : IDLE_LIGHT);
}

void MainWindow::open_midi_from_external(const QString& path) { player->open_midi_from_external(path); }

void MainWindow::_on_open_lyrics_clicked() {
    // Built from the local IP and the fixed title port, read anew at each click.
    const QString url = QStringLiteral("http://%1:%2").arg(QString::fromStdString(get_local_ip())).arg(LYRICS_PORT_IN_TITLE);
    log_debug("[UI] Open lyrics in browser: " + url.toStdString());
    dialogs_->open_url(QUrl(url));
}

JoinAddresses MainWindow::join_addresses() const {
    JoinAddresses addresses;
    // Without a serving server, all addresses stay empty.
    if (!lyric_server_ || !lyric_server_->is_serving()) return addresses;
    const int port = lyric_server_->bound_port();
    const std::string ip = get_local_ip();
    addresses.plain = viewer_address(ip, port);
    // The remote-control address exists only while there is a non-empty token.
    if (const std::string token = control_token_snapshot(); !token.empty())
        addresses.with_token = remote_control_address(ip, port, token);
    if (const ZeroconfAnnouncer* announcer = lyric_server_->announcer()) {
        const std::string host = announcer->host_name();
        // The ".local" name is offered only when zeroconf announced a name and a host name is
        // known.
        if (!announcer->announced_name().empty() && !host.empty())
            addresses.by_name = viewer_address(host + ".local", port);
    }
    return addresses;
}

void MainWindow::_show_join_dialog() {
    // Made on first use and kept as a child of the window, so later openings reuse it.
    if (join_dialog == nullptr) join_dialog = new JoinDialog(this);
    // Read afresh at each opening: the network or the token may have changed.
    join_dialog->set_addresses(join_addresses());
    join_dialog->show();
    join_dialog->raise();
    join_dialog->activateWindow();
}

void MainWindow::_on_open_setlists() {
    // Toggles the channel table but always shows the setlist panel; with 3 setlists and no current
    // row, row 0 is selected.
    table->setVisible(!table->isVisible());
    setlist_group->show();
    setlist_group->setFocus();
    QListWidget* list = setlist_group->lst_setlists;
    if (list->count() > 0 && list->currentRow() < 0) list->setCurrentRow(0);
}

void MainWindow::_on_song_finished() { setlist_flow->_on_song_finished(); }

void MainWindow::_on_nano_activity(const QString& text) {
    if (devices) devices->_on_nano_activity(text);
}

bool MainWindow::_songs_drop_event(QDropEvent* event) {
    // A drop the panel does not take is refused, never left to the list:
    // rows it made up would stand for no song.
    if (!setlist_group->_songs_drop_event(event)) event->ignore();
    // Always true: the drop counts as handled whether the panel took it or ignored it.
    return true;
}

bool MainWindow::_songs_drag_accepted(const QDropEvent* event) const {
    return setlist_group->_songs_drag_accepted(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Before the song is stopped below, which forgets its position.
    if (session_keeper) session_keeper->store_now();
    // Nothing pumps or refreshes a router that is shutting down.
    timer->stop();
    ui_timer->stop();
    // Peers see Tolvo leave rather than stop playing.
    if (link_bridge) link_bridge->leave();
    // A song still playing could send a note after the panic and before the
    // ports close, and that note would hang on the instrument; the worker is
    // ended first.
    try {
        router.stop_playback();
    } catch (...) {
    }
    try {
        router.panic();
    } catch (...) {
    }
    try {
        router.stop();
    } catch (...) {
    }
    try {
        if (lyric_server_) lyric_server_->stop();
    } catch (...) {
    }
    // Copies the panel's values into settings so the save below includes them even when the panel
    // is open.
    _store_audio_settings_in_settings();
    // A failed save is only logged; the window still closes.
    try {
        save_settings(settings());
    } catch (const std::exception& e) {
        log_debug(std::string("[SETTINGS] Kon audio settings niet opslaan: ") + e.what());
    }
    QWidget::closeEvent(event);
    // Accepted explicitly, so the window closes whatever the base handler did.
    event->accept();
}

}  // namespace tolvo
