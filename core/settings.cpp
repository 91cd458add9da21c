/*
 * Loads and saves the program settings as XML and holds the process-wide Settings instance.
 * Loading first parses the file into a small Element tree reaching two levels below the root, then
 * settings_from picks values out by tag name and keeps defaults wherever an element is missing or
 * its text does not parse. Saving writes every field back through write_xml_atomically and lets
 * its exceptions escape; store_settings_logged is the catching wrapper for the shared instance.
 * The control token is mirrored into a mutex-guarded copy for control_token_snapshot, so writers
 * must use set_control_token or init_process_settings to keep the two in step.
 */
#include "core/settings.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "core/logging.h"
#include "core/xml_store.h"

namespace tolvo {

namespace {

// The part of the document the settings live in: the root's children and
// their children. Deeper elements are skipped unread.
struct Element {
    QString tag;
    QString text;  // character data before the first child element
    std::vector<Element> children;

    // Returns the first child with that tag, or nullptr; a later element with the same name is
    // never seen.
    const Element* child(QStringView name) const {
        for (const Element& c : children)
            if (c.tag == name) return &c;
        return nullptr;
    }
};

// Reads from just after a start element up to its matching end. levels_to_keep counts how many
// more levels of children are stored: called with 2, the root keeps its children and
// grandchildren, and anything deeper is skipped unread. Character data after the first child
// element is ignored. If the stream ends or fails before the end tag, the loop stops at atEnd and
// the error is left in the reader for the caller.
void read_element(QXmlStreamReader& reader, Element& out, int levels_to_keep) {
    out.tag = reader.name().toString();
    bool child_seen = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            child_seen = true;
            if (levels_to_keep > 0) {
                out.children.emplace_back();
                read_element(reader, out.children.back(), levels_to_keep - 1);
            } else {
                reader.skipCurrentElement();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            return;
        } else if (token == QXmlStreamReader::Characters && !child_seen) {
            out.text += reader.text();
        }
    }
}

// The whole document is read before any value is taken, so that a file that
// breaks off halfway counts as damaged rather than as half a set of values.
std::optional<Element> parse_document(QIODevice& device, QString& error) {
    QXmlStreamReader reader(&device);
    Element root;
    // With no root element, root keeps an empty tag and no children; finish_document then decides
    // whether the document is accepted.
    if (reader.readNextStartElement()) read_element(reader, root, 2);
    if (!finish_document(reader, error)) return std::nullopt;
    return root;
}

// A value outside int is treated as absent, e.g. 3000000000 is dropped rather than wrapped.
std::optional<int> parse_int(QStringView text) {
    const std::optional<long long> value = parse_decimal_integer(text);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

std::string text_of(const Element* e) { return e ? e->text.toStdString() : std::string(); }

// Missing: `when_missing`. Present: exactly "true" and nothing else.
bool bool_of(const Element* e, bool when_missing) { return e ? e->text == u"true" : when_missing; }

// Accepts ';', ',' and '|' as separators and drops blank pieces, so "A; B,,| C " gives A, B and C.
// save_settings joins names with " | ", which reads back the same way.
std::vector<std::string> split_output_list(const QString& text) {
    QString list = text.trimmed();
    list.replace(u';', u'|').replace(u',', u'|');
    std::vector<std::string> names;
    for (const QString& piece : list.split(u'|')) {
        const QString name = piece.trimmed();
        if (!name.isEmpty()) names.push_back(name.toStdString());
    }
    return names;
}

// Each integer key changes only when its element exists and parses; otherwise the value already in
// out stays.
void read_audio(const Element* audio, AudioSettings& out) {
    if (!audio) return;
    // One table maps the ten tags to their fields so a single loop reads them; save_settings
    // writes the same ten tags.
    const std::pair<const char16_t*, int*> keys[] = {
        {u"reverb_room", &out.reverb_room},   {u"reverb_damp", &out.reverb_damp},
        {u"reverb_width", &out.reverb_width}, {u"reverb_level", &out.reverb_level},
        {u"chorus_nr", &out.chorus_nr},       {u"chorus_level", &out.chorus_level},
        {u"chorus_speed", &out.chorus_speed}, {u"chorus_depth", &out.chorus_depth},
        {u"chorus_type", &out.chorus_type},   {u"gain", &out.gain},
    };
    for (const auto& [name, field] : keys)
        if (const Element* e = audio->child(name))
            if (const std::optional<int> value = parse_int(e->text)) *field = *value;
    if (const Element* e = audio->child(u"output_device"))
        out.output_device = e->text.trimmed().toStdString();
    // A present but blank audio_driver becomes "auto", while an absent one keeps the default; the
    // two device names may end up empty.
    if (const Element* e = audio->child(u"audio_driver")) {
        out.audio_driver = e->text.trimmed().toStdString();
        if (out.audio_driver.empty()) out.audio_driver = "auto";
    }
    if (const Element* e = audio->child(u"audio_device")) out.audio_device = e->text.trimmed().toStdString();
}

Settings settings_from(const Element& root) {
    Settings s;
    // A file that exists but lacks the element means continuous play off,
    // unlike a first start.
    s.continuous_play = false;

    // family_cc is rebuilt from the children in file order, skipping non-numeric ones; if none
    // survive, the default list is restored, so the list is not left empty.
    s.family_cc.clear();
    if (const Element* family = root.child(u"family_cc"))
        for (const Element& cc : family->children)
            if (const std::optional<int> value = parse_int(cc.text)) s.family_cc.push_back(*value);
    if (s.family_cc.empty()) s.family_cc = Settings{}.family_cc;

    // Without a midi element all three MIDI fields keep their defaults; output_list replaces
    // midi_outputs only when that element is present.
    if (const Element* midi = root.child(u"midi")) {
        s.midi_input = text_of(midi->child(u"input_name"));
        s.midi_output = text_of(midi->child(u"output_text"));
        if (const Element* list = midi->child(u"output_list")) s.midi_outputs = split_output_list(list->text);
    }
    // Fallbacks for a missing element: double-click play, volume normalising and fader pickup on;
    // continuous play, link and link follow off.
    s.double_click_plays = bool_of(root.child(u"double_click_plays"), true);
    s.normalize_volumes = bool_of(root.child(u"normalize_volumes"), true);
    s.continuous_play = bool_of(root.child(u"continuous_play"), false);
    s.fader_pickup = bool_of(root.child(u"fader_pickup"), true);
    s.gm_soundfont_path = text_of(root.child(u"gm_soundfont_path"));
    read_audio(root.child(u"audio"), s.audio);
    s.control_token = text_of(root.child(u"control_token"));
    const Element* theme_element = root.child(u"theme");
    const QString theme = theme_element ? theme_element->text.trimmed() : QString();
    // Only trimmed text that is exactly dark or light picks that theme; anything else, including a
    // missing element, means system.
    s.theme = theme == u"dark" ? ThemeChoice::dark : theme == u"light" ? ThemeChoice::light : ThemeChoice::system;
    s.link_enabled = bool_of(root.child(u"link"), false);
    s.link_follow = bool_of(root.child(u"link_follow"), false);
    s.clock_output = text_of(root.child(u"clock_output"));
    // Only channel numbers 0–15 are marked; others are ignored. Channels are only ever set here,
    // never cleared.
    if (const Element* off = root.child(u"channel_always_off"))
        for (const Element& channel : off->children)
            if (const std::optional<int> ch = parse_int(channel.text); ch && *ch >= 0 && *ch < 16)
                s.channel_always_off[static_cast<std::size_t>(*ch)] = true;
    return s;
}

// Empty text is written as an empty element, which reads back as empty text.
void write_text(QXmlStreamWriter& w, const QString& name, const std::string& value) {
    const QString text = xml_safe_text(QString::fromStdString(value));
    if (text.isEmpty())
        w.writeEmptyElement(name);
    else
        w.writeTextElement(name, text);
}

const char* bool_text(bool value) { return value ? "true" : "false"; }

// g_token mirrors settings().control_token under g_token_mutex for control_token_snapshot; the
// shared Settings instance has no lock of its own.
std::mutex g_token_mutex;
std::string g_token;
std::optional<QString> g_damage;  // GUI thread only

}  // namespace

// A missing or empty file gives defaults and leaves damaged_kept_as untouched. Only a file that
// fails to open or parse is moved aside; damaged_kept_as, when given, then receives the kept name,
// which is empty when the move failed.
Settings load_settings(const QString& path, std::optional<QString>* damaged_kept_as) {
    if (!QFile::exists(path)) return Settings{};
    if (drop_empty_file(path)) {
        log_debug("[SETTINGS] " + path.toStdString() +
                  " was empty (an earlier save did not finish); starting with default settings");
        return Settings{};
    }

    QFile file(path);
    QString error;
    std::optional<Element> root;
    if (file.open(QIODevice::ReadOnly))
        root = parse_document(file, error);
    else
        error = file.errorString();
    // Closed before keep_damaged_file_aside, so the file is no longer held open when it is moved.
    file.close();
    if (root) return settings_from(*root);

    const QString kept = keep_damaged_file_aside(path);
    if (damaged_kept_as) *damaged_kept_as = kept;
    log_debug("[SETTINGS] Error loading " + path.toStdString() + ": " + error.toStdString() +
              "; starting with default settings, " +
              (kept.isEmpty() ? std::string("and the file could not be moved aside")
                              : "the file was kept as " + kept.toStdString()));
    return Settings{};
}

// Lets whatever write_xml_atomically throws escape; store_settings_logged is the variant that
// returns a bool instead.
void save_settings(const Settings& s, const QString& path) {
    write_xml_atomically(path, [&s](QXmlStreamWriter& w) {
        w.writeStartElement(QStringLiteral("settings"));

        w.writeStartElement(QStringLiteral("family_cc"));
        for (int cc : s.family_cc) w.writeTextElement(QStringLiteral("cc"), QString::number(cc));
        w.writeEndElement();

        // Empty names are skipped and the rest joined with " | ", the form split_output_list reads
        // back.
        std::string output_list;
        for (const std::string& name : s.midi_outputs) {
            if (name.empty()) continue;
            if (!output_list.empty()) output_list += " | ";
            output_list += name;
        }
        w.writeStartElement(QStringLiteral("midi"));
        write_text(w, QStringLiteral("input_name"), s.midi_input);
        // output_text holds the first listed output when there is a list, else the single
        // midi_output.
        write_text(w, QStringLiteral("output_text"),
                   s.midi_outputs.empty() ? s.midi_output : s.midi_outputs.front());
        write_text(w, QStringLiteral("output_list"), output_list);
        w.writeEndElement();

        write_text(w, QStringLiteral("double_click_plays"), bool_text(s.double_click_plays));
        write_text(w, QStringLiteral("normalize_volumes"), bool_text(s.normalize_volumes));
        write_text(w, QStringLiteral("continuous_play"), bool_text(s.continuous_play));
        write_text(w, QStringLiteral("gm_soundfont_path"), s.gm_soundfont_path);

        const AudioSettings& a = s.audio;
        w.writeStartElement(QStringLiteral("audio"));
        const std::pair<const char*, int> values[] = {
            {"reverb_room", a.reverb_room},   {"reverb_damp", a.reverb_damp},
            {"reverb_width", a.reverb_width}, {"reverb_level", a.reverb_level},
            {"chorus_nr", a.chorus_nr},       {"chorus_level", a.chorus_level},
            {"chorus_speed", a.chorus_speed}, {"chorus_depth", a.chorus_depth},
            {"chorus_type", a.chorus_type},   {"gain", a.gain},
        };
        // All ten audio integers are always written, so the reader finds every key the table in
        // read_audio expects.
        for (const auto& [name, value] : values)
            w.writeTextElement(QLatin1String(name), QString::number(value));
        write_text(w, QStringLiteral("output_device"), a.output_device);
        write_text(w, QStringLiteral("audio_driver"), a.audio_driver);
        write_text(w, QStringLiteral("audio_device"), a.audio_device);
        w.writeEndElement();

        write_text(w, QStringLiteral("control_token"), s.control_token);

        // Newer than the others: older versions skip it, and their files
        // read as no channel off.
        w.writeStartElement(QStringLiteral("channel_always_off"));
        for (std::size_t ch = 0; ch < s.channel_always_off.size(); ++ch)
            if (s.channel_always_off[ch]) w.writeTextElement(QStringLiteral("channel"), QString::number(ch));
        w.writeEndElement();
        // Newer still; a file without it keeps fader pickup on.
        write_text(w, QStringLiteral("fader_pickup"), bool_text(s.fader_pickup));
        // These three words are the only theme texts settings_from recognises; "system" reads back
        // through its fallback branch.
        write_text(w, QStringLiteral("theme"),
                   s.theme == ThemeChoice::dark    ? "dark"
                   : s.theme == ThemeChoice::light ? "light"
                                                   : "system");
        write_text(w, QStringLiteral("link"), bool_text(s.link_enabled));
        write_text(w, QStringLiteral("link_follow"), bool_text(s.link_follow));
        write_text(w, QStringLiteral("clock_output"), s.clock_output);
        w.writeEndElement();
    });
}

// Only std::exception is caught; the failure is logged and reported as false.
bool store_settings_logged() {
    try {
        save_settings(settings());
        return true;
    } catch (const std::exception& e) {
        log_debug(std::string("[SETTINGS] Could not save settings: ") + e.what());
        return false;
    }
}

// Function-local static constructed with defaults on the first call and shared by every caller.
Settings& settings() {
    static Settings instance;
    return instance;
}

// Clears the damage note before loading so a note from an earlier call does not survive; the token
// copy is refreshed after the shared settings are replaced.
void init_process_settings(const QString& path) {
    g_damage.reset();
    settings() = load_settings(path, &g_damage);
    std::lock_guard<std::mutex> lock(g_token_mutex);
    g_token = settings().control_token;
}

// Hands out the damage note once and clears it, so a second call gives nothing.
std::optional<QString> take_settings_damage() { return std::exchange(g_damage, std::nullopt); }

std::string control_token_snapshot() {
    std::lock_guard<std::mutex> lock(g_token_mutex);
    return g_token;
}

// Updates both the shared settings and the locked copy so control_token_snapshot sees the new
// token; the file is not saved here.
void set_control_token(const std::string& token) {
    settings().control_token = token;
    std::lock_guard<std::mutex> lock(g_token_mutex);
    g_token = token;
}

}  // namespace tolvo
