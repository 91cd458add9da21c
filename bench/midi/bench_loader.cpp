// How fast a song loads while the performer waits on stage, and what it costs
// in memory. Two generated songs: a 10 MB file of about three million events
// in many tracks with tempo changes, and a typical 150 KB song.
//
//   bench_loader --benchmark_counters_tabular=true
//
// bytes_per_second is MB/s of file; event_bytes_per_event counts the track
// vectors only (payloads are reported apart as payload_bytes).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/midi/song_generator.h"
#include "lyrics/song_preparation.h"
#include "midi/midi_loader.h"
#include "midi/timed_messages.h"
#include "midi/smf_reader.h"
#include "midi/song_length.h"

namespace {

struct SongFile {
    tolvo::bench::Bytes bytes;
    std::string path;
};

// Written once per size and removed at exit.
const SongFile& song(std::size_t size) {
    static std::map<std::size_t, SongFile> songs;
    static struct Cleanup {
        ~Cleanup() {
            for (const auto& [size, s] : songs) std::remove(s.path.c_str());
        }
    } cleanup;
    auto it = songs.find(size);
    if (it != songs.end()) return it->second;
    SongFile s;
    s.bytes = tolvo::bench::SongGenerator::make(size, size > 1000000 ? 30 : 14);
    s.path = "/tmp/tolvo_bench_" + std::to_string(::getpid()) + "_" + std::to_string(size) + ".mid";
    std::FILE* f = std::fopen(s.path.c_str(), "wb");
    std::fwrite(s.bytes.data(), 1, s.bytes.size(), f);
    std::fclose(f);
    return songs.emplace(size, std::move(s)).first->second;
}

constexpr std::size_t TEN_MB = 10u << 20;
constexpr std::size_t TYPICAL = 150u << 10;

void report_memory(benchmark::State& state, const tolvo::ParsedMidiFile& f) {
    std::size_t event_bytes = f.tracks.capacity() * sizeof(tolvo::MidiTrack);
    for (const tolvo::MidiTrack& t : f.tracks) event_bytes += t.capacity() * sizeof(tolvo::MidiEvent);
    const double events = static_cast<double>(f.event_count());
    state.counters["events"] = events;
    state.counters["event_bytes_per_event"] = static_cast<double>(event_bytes) / events;
    state.counters["payload_bytes"] = static_cast<double>(f.payload_arena.capacity());
}

void BM_RobustLoadAndDuration(benchmark::State& state) {
    const SongFile& s = song(static_cast<std::size_t>(state.range(0)));
    std::shared_ptr<tolvo::ParsedMidiFile> last;
    for (auto _ : state) {
        tolvo::MidiLoadResult r = tolvo::load_midi_file_robust(s.path, false, {});
        benchmark::DoNotOptimize(r.mid->total_duration());
        if (r.used_sanitize || r.used_fallback) state.SkipWithError("generated song left tier 1");
        last = std::move(r.mid);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes.size()));
    report_memory(state, *last);
}
BENCHMARK(BM_RobustLoadAndDuration)->Arg(TEN_MB)->Arg(TYPICAL)->Unit(benchmark::kMillisecond);

void BM_GetMidiLength(benchmark::State& state) {
    const SongFile& s = song(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(tolvo::get_midi_length(s.path));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes.size()));
}
BENCHMARK(BM_GetMidiLength)->Arg(TEN_MB)->Arg(TYPICAL)->Unit(benchmark::kMillisecond);

void BM_LengthScanner(benchmark::State& state) {
    const SongFile& s = song(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(tolvo::get_midi_length_smf_fallback(s.path));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes.size()));
}
BENCHMARK(BM_LengthScanner)->Arg(TEN_MB)->Arg(TYPICAL)->Unit(benchmark::kMillisecond);

// The tiers a damaged song may need, from memory, for comparison.
void BM_FallbackTier(benchmark::State& state) {
    const SongFile& s = song(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            tolvo::load_smf_fallback_v3_bytes(s.bytes.data(), s.bytes.size(), "bench", {}));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes.size()));
}
BENCHMARK(BM_FallbackTier)->Arg(TEN_MB)->Arg(TYPICAL)->Unit(benchmark::kMillisecond);

void BM_KeySignatureRepair(benchmark::State& state) {
    const SongFile& s = song(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Always fails at the end (nothing to remove), after rewriting every track.
        try {
            tolvo::try_reader_with_sanitize_bytes(s.bytes.data(), s.bytes.size(), false, {});
        } catch (const tolvo::MidiLoadError&) {
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes.size()));
}
BENCHMARK(BM_KeySignatureRepair)->Arg(TEN_MB)->Arg(TYPICAL)->Unit(benchmark::kMillisecond);

}  // namespace

// Everything a load prepares before the song can play: read, timeline,
// lyrics, chords, the sent events.
void BM_SongPreparation(benchmark::State& state) {
    const SongFile& s = song(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        tolvo::PlaybackSong p = tolvo::prepare_song_for_playback(s.path, {});
        benchmark::DoNotOptimize(p.timeline->events.data());
        if (p.loaded.used_sanitize || p.loaded.used_fallback) state.SkipWithError("generated song left tier 1");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes.size()));
}
BENCHMARK(BM_SongPreparation)->Arg(TEN_MB)->Arg(TYPICAL)->Unit(benchmark::kMillisecond);

// The merge of all tracks into one timed list.
void BM_TimedMessages(benchmark::State& state) {
    const SongFile& s = song(static_cast<std::size_t>(state.range(0)));
    const tolvo::ParsedMidiFilePtr file = tolvo::load_midi_file(s.path, false, {});
    for (auto _ : state) benchmark::DoNotOptimize(tolvo::build_timed_messages(file).items.data());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes.size()));
}
BENCHMARK(BM_TimedMessages)->Arg(TEN_MB)->Arg(TYPICAL)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
