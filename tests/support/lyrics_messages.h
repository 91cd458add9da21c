#pragma once
// Builds a timed message list by hand for the lyric and chord tests: each
// call adds one message at a time in seconds, in the order given, with its
// text or data in a payload arena owned by the list.
//
//   TimedMessageList list = LyricsListBuilder()
//       .lyric(1.0, "\\Hel").lyric(1.5, "lo").marker(2.0, "[Am]")
//       .build();

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "midi/timed_messages.h"

namespace tolvo::test {

class LyricsListBuilder {
public:
    LyricsListBuilder& text(double t, std::string_view s) { return meta(t, MetaKind::text, 0x01, s); }
    LyricsListBuilder& lyric(double t, std::string_view s) { return meta(t, MetaKind::lyrics, 0x05, s); }
    LyricsListBuilder& marker(double t, std::string_view s) { return meta(t, MetaKind::marker, 0x06, s); }
    // A meta event as the tolerant loader tier leaves it: type byte and bytes.
    LyricsListBuilder& raw_meta(double t, std::uint8_t type, std::string_view s) {
        return meta(t, MetaKind::raw, type, s);
    }
    LyricsListBuilder& sequencer_specific(double t, const std::vector<std::uint8_t>& data) {
        return meta(t, MetaKind::sequencer_specific, 0x7F, as_text(data));
    }
    LyricsListBuilder& sysex(double t, const std::vector<std::uint8_t>& data) {
        MidiMessage m;
        m.type = MsgType::sysex;
        return add(t, m, as_text(data));
    }
    LyricsListBuilder& note(double t) { return add(t, MidiMessage::note_on(0, 60, 100), {}); }

    TimedMessageList build() const {
        TimedMessageList list;
        list.file = file_;
        list.items = items_;
        return list;
    }

private:
    static std::string_view as_text(const std::vector<std::uint8_t>& data) {
        return {reinterpret_cast<const char*>(data.data()), data.size()};
    }
    LyricsListBuilder& meta(double t, MetaKind kind, std::uint8_t type, std::string_view s) {
        return add(t, MidiMessage::meta_message(kind, type), s);
    }
    LyricsListBuilder& add(double t, MidiMessage m, std::string_view payload) {
        file_->set_payload(m, reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
        items_.push_back({t, m});
        return *this;
    }

    std::shared_ptr<ParsedMidiFile> file_ = std::make_shared<ParsedMidiFile>();
    std::vector<TimedMessage> items_;
};

// Midisoft SysEx data: the 00 20 24 00 header, a command byte and text.
inline std::vector<std::uint8_t> midisoft(std::uint8_t command, std::string_view text, bool newline = true) {
    std::vector<std::uint8_t> d{0x00, 0x20, 0x24, 0x00, command};
    d.insert(d.end(), text.begin(), text.end());
    if (newline) d.push_back(0x0A);
    return d;
}

}  // namespace tolvo::test
