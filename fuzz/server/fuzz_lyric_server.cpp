// Raw request bytes through the lyrics server's whole request path (HTTP
// parsing, query decoding, the endpoints, the posted actions) and through
// the query readers on their own.
//
// The first byte picks the configured token: the one the corpus uses, or
// one no input can reasonably contain, under which no action may ever run.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/lyric_http_server.h"
#include "server/remote_commands.h"

namespace {

using namespace tolvo;

class FuzzSource : public LyricStateSource {
public:
    FuzzSource() {
        auto lyrics = std::make_shared<SongLyrics>();
        lyrics->lines = {{1.0, "Hello world"}, {3.0, "\xc3\xa9t\xc3\xa9"}};
        lyrics->segments = {{1.0, "Hel", 0, false}, {1.5, "lo", 0, true}, {3.0, "\xc3\xa9t\xc3\xa9", 1, false},
                            {4.0, "stray", 7, false}};
        auto chords = std::make_shared<std::vector<ChordSpan>>();
        for (int i = 0; i < 9; ++i) chords->push_back({i * 1.0, i + 1.0, i % 2 ? "D/F#" : "Ebb"});
        snap_.lyrics = lyrics;
        snap_.chords = chords;
        snap_.song_path = "/x/song.kar";
        snap_.elapsed = 2.0;
        snap_.family = std::array<int, 8>{};
    }
    LyricSnapshot snapshot() override { return snap_; }
    int transpose_value() const override { return transpose; }
    int transpose = 0;

private:
    LyricSnapshot snap_;
};

class FuzzHost : public LyricServerHost {
public:
    LyricStateSource* state_source() override { return &source; }
    LabelTexts label_texts() const override { return {"No song loaded", "Next: x"}; }
    bool offers(TransportAction) const override { return true; }
    QObject* gui_context() override { return nullptr; }
    void run_transport(TransportAction) override { ++actions; }
    void set_router_transpose(int v) override {
        if (v < TRANSPOSE_MIN || v > TRANSPOSE_MAX) std::abort();
        source.transpose = v;
        ++actions;
    }
    int router_transpose() const override { return source.transpose; }
    void show_transpose(int) override {}
    void set_router_family_volume(int f, int v) override {
        if (f < 0 || f > 7 || v < 0 || v > 127) std::abort();
        ++actions;
    }
    void set_family_slider(int, int) override {}
    void request_repaint() override {}
    void warn_user(const std::string&, const std::string&) override {}

    FuzzSource source;
    int actions = 0;
};

const char* const KNOWN_TOKEN = "s3cret";
const char* const UNGUESSABLE_TOKEN = "q7Vd0-long-token-nobody-can-type-9xR2mZ";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool guessable = (data[0] & 1) == 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    static FuzzHost host;
    static std::string token;
    token = guessable ? KNOWN_TOKEN : UNGUESSABLE_TOKEN;
    host.actions = 0;
    static LyricHttpServer server(
        LyricHttpHandler(&host, [] { return token; }, [](std::function<void()> action) { action(); }), {});

    const std::string answer = server.answer_bytes(input);
    // HTTP/1.0 when the connection closes after the answer, HTTP/1.1 when
    // it stays open for the next request.
    if (!answer.empty() && answer.rfind("HTTP/1.0 ", 0) != 0 && answer.rfind("HTTP/1.1 ", 0) != 0) std::abort();
    if (!guessable && host.actions != 0) std::abort();

    // The query readers directly, on the whole input as a query string.
    const ControlQuery c = parse_control_query(input);
    const FamilyQuery f = parse_family_query(input);
    if (f.value < 0 || f.value > 127) std::abort();
    if (clamp_transpose(c.value) < TRANSPOSE_MIN || clamp_transpose(c.value) > TRANSPOSE_MAX) std::abort();
    if (token_accepted("", c.token)) std::abort();
    return 0;
}
