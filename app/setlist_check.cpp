#include "app/setlist_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <future>
#include <system_error>
#include <thread>

namespace tolvo {

namespace {

bool is_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string optional_int(const std::optional<int>& v) { return v ? std::to_string(*v) : "null"; }

// Songs are checked a few at a time, each on a thread of its own: a set is
// dozens of independent files, and the performer waits for the whole.
std::future<SongCheck> check_later(const std::string& path, const LogSink& log) {
    try {
        return std::async(std::launch::async, [&path, &log] { return check_song(path, log); });
    } catch (const std::system_error&) {
        // No thread to be had: check it here and now.
        std::promise<SongCheck> done;
        done.set_value(check_song(path, log));
        return done.get_future();
    }
}

}  // namespace

SetlistCheck check_setlist(const Setlist& setlist, const LogSink& log,
                           const std::function<void(const SetlistSongCheck&)>& on_song) {
    SetlistCheck result;
    SetlistSummary& sum = result.summary;
    sum.setlist = setlist.name;
    const std::size_t count = setlist.songs.size();
    const std::size_t at_once = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::deque<std::future<SongCheck>> running;
    std::size_t started = 0;
    // Results are taken in running order, so lines and progress stay in it.
    for (std::size_t i = 0; i < count; ++i) {
        while (started < count && running.size() < at_once)
            running.push_back(check_later(setlist.songs[started++].path, log));
        const SetlistSong& entry = setlist.songs[i];
        SetlistSongCheck song;
        song.position = static_cast<int>(i) + 1;
        song.transpose = entry.transpose;
        song.exists = is_file(entry.path);
        song.check = running.front().get();
        running.pop_front();

        ++sum.songs;
        if (!song.exists) ++sum.missing;
        if (!song.check.ok) {
            ++sum.failed;
        } else {
            if (song.check.tier != "strict") ++sum.repaired;
            if (song.check.length) sum.total_length += *song.check.length;
            if (!song.check.lyrics || song.check.lyrics->lyric_lines == 0) ++sum.without_lyrics;
            if (!song.check.lyrics || song.check.lyrics->chords == 0) ++sum.without_chords;
        }
        if (on_song) on_song(song);
        result.songs.push_back(std::move(song));
    }
    return result;
}

std::string setlist_song_json(const std::string& setlist, const SetlistSongCheck& song) {
    // The song's own line with its place in the set in front, so that a line
    // reads the same as tolvo-check's for one file plus where it stands.
    const std::string own = song_check_json(song.check);
    std::string out = "{\"setlist\": " + json_string(setlist) + ", \"position\": " + std::to_string(song.position) +
                      ", \"fixed_transpose\": " + optional_int(song.transpose) +
                      ", \"exists\": " + (song.exists ? "true" : "false");
    if (own.size() > 2) out += ", " + own.substr(1);
    else out += "}";
    return out;
}

std::string setlist_summary_json(const SetlistSummary& s) {
    return "{\"setlist\": " + json_string(s.setlist) + ", \"summary\": true, \"songs\": " + std::to_string(s.songs) +
           ", \"total_length\": " + json_number(s.total_length) + ", \"missing\": " + std::to_string(s.missing) +
           ", \"failed\": " + std::to_string(s.failed) + ", \"repaired\": " + std::to_string(s.repaired) +
           ", \"without_lyrics\": " + std::to_string(s.without_lyrics) +
           ", \"without_chords\": " + std::to_string(s.without_chords) + "}";
}

}  // namespace tolvo
