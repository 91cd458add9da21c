// Speed of the internal synthesizer's channel, measured against real child
// processes of this binary (its main dispatches child starts like the
// program's). The child plays through FluidSynth's "file" driver into a
// scratch file, so no sound card is needed.
//
//   start_to_ready   InternalSynthChild::start until "ready" (TimGM6mb)
//   send_paced       one ProcInternalSynthPort::send at playback pace: the
//                    writer thread is asleep each time, the costly case
//   send_burst       bursts of 1000 sends back to back (a song's start-up
//                    controllers, a reset), the ring absorbing them
//   send_to_noteon   from send() in the parent to fluid_synth_noteon in the
//                    child, both stamped on CLOCK_MONOTONIC
//   writer_poll_cpu  CPU the parent spends (its writer thread polling the
//                    ring) while a song sends a message every 100 ms
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "synth/child_main.h"
#include "synth/internal_synth_child.h"
#include "synth/synth_channel.h"

namespace {

using namespace std::chrono_literals;
using tolvo::InternalSynthChild;
using tolvo::MidiMessage;

const char* const SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2";

std::string scratch(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/tolvo-bench-" + name;
}

void use_file_driver() {
    ::setenv("TOLVO_AUDIO_DRIVER", "file", 1);
    ::setenv("TOLVO_AUDIO_FILE", scratch("synth.raw").c_str(), 1);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * double(v.size() - 1))];
}

std::unique_ptr<InternalSynthChild> start_ready(benchmark::State& state) {
    InternalSynthChild::StartResult r;
    auto child = InternalSynthChild::start(SOUNDFONT, 2000ms, r);
    if (!child || r.status != InternalSynthChild::StartStatus::ready) {
        state.SkipWithError(("child did not start: " + r.error).c_str());
        return nullptr;
    }
    return child;
}

void start_to_ready(benchmark::State& state) {
    use_file_driver();
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto child = start_ready(state);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - t0;
        if (!child) return;
        state.SetIterationTime(spent.count());
        ms.push_back(spent.count() * 1e3);
        child->close_and_wait(1000ms);
    }
    state.counters["median_ms"] = percentile(ms, 0.5);
    state.counters["max_ms"] = percentile(ms, 1.0);
}
BENCHMARK(start_to_ready)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void send_paced(benchmark::State& state) {
    use_file_driver();
    auto child = start_ready(state);
    if (!child) return;
    auto port = child->make_port();
    std::vector<double> ns;
    ns.reserve(4096);
    int i = 0;
    for (auto _ : state) {
        const MidiMessage m = (i & 1) ? MidiMessage::note_off(0, 60) : MidiMessage::note_on(0, 60, 90);
        const auto t0 = std::chrono::steady_clock::now();
        port->send(m, nullptr, 0);
        const auto t1 = std::chrono::steady_clock::now();
        ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
        ++i;
        // A dense song sends a message every few hundred microseconds.
        state.PauseTiming();
        std::this_thread::sleep_for(300us);
        state.ResumeTiming();
    }
    state.counters["median_ns"] = percentile(ns, 0.5);
    state.counters["p99_ns"] = percentile(ns, 0.99);
    child->close_and_wait(1000ms);
}
BENCHMARK(send_paced)->Iterations(3000)->Unit(benchmark::kMicrosecond);

void send_burst(benchmark::State& state) {
    use_file_driver();
    auto child = start_ready(state);
    if (!child) return;
    auto port = child->make_port();
    int i = 0;
    std::int64_t dropped = 0;
    for (auto _ : state) {
        const MidiMessage m = (i & 1) ? MidiMessage::note_off(0, 60) : MidiMessage::note_on(0, 60, 90);
        if (!port->send(m, nullptr, 0)) ++dropped;
        if (++i % 1000 == 0) {
            state.PauseTiming();
            std::this_thread::sleep_for(20ms);
            state.ResumeTiming();
        }
    }
    state.counters["dropped"] = static_cast<double>(dropped);
    child->close_and_wait(1000ms);
}
BENCHMARK(send_burst)->Iterations(20000)->Unit(benchmark::kNanosecond);

void send_to_noteon(benchmark::State& state) {
    use_file_driver();
    const std::string trace = scratch("noteon-trace.txt");
    std::remove(trace.c_str());
    ::setenv("TOLVO_SYNTH_NOTEON_TRACE", trace.c_str(), 1);
    auto child = start_ready(state);
    ::unsetenv("TOLVO_SYNTH_NOTEON_TRACE");
    if (!child) return;
    auto port = child->make_port();
    std::vector<std::int64_t> sent;
    sent.reserve(2048);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> jitter(0, 1999);
    for (auto _ : state) {
        const std::int64_t t = tolvo::monotonic_ns();
        port->send(MidiMessage::note_on(0, 60, 90), nullptr, 0);
        sent.push_back(t);
        state.PauseTiming();
        std::this_thread::sleep_for(1ms);
        port->send(MidiMessage::note_off(0, 60), nullptr, 0);
        // Irregular spacing, so that the sends do not lock onto the phase of
        // the writer's poll timer and flatter the figure.
        std::this_thread::sleep_for(std::chrono::microseconds(500 + jitter(rng)));
        state.ResumeTiming();
    }
    child->close_and_wait(2000ms);
    std::ifstream in(trace);
    std::vector<double> us;
    long long stamp;
    for (std::size_t k = 0; in >> stamp && k < sent.size(); ++k) us.push_back((stamp - sent[k]) / 1e3);
    if (us.size() != sent.size()) {
        state.SkipWithError("trace is missing note-ons");
        return;
    }
    state.counters["median_us"] = percentile(us, 0.5);
    state.counters["p99_us"] = percentile(us, 0.99);
}
BENCHMARK(send_to_noteon)->Iterations(500)->Unit(benchmark::kMicrosecond);

void writer_poll_cpu(benchmark::State& state) {
    use_file_driver();
    auto child = start_ready(state);
    if (!child) return;
    auto port = child->make_port();
    auto cpu_s = [] {
        rusage u{};
        ::getrusage(RUSAGE_SELF, &u);
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double c0 = cpu_s();
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 30; ++i) {
            port->send(MidiMessage::control_change(0, 7, i), nullptr, 0);
            std::this_thread::sleep_for(100ms);
        }
        cpu += cpu_s() - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    child->close_and_wait(1000ms);
}
BENCHMARK(writer_poll_cpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (tolvo::is_child_process_invocation(argc, argv)) return tolvo::run_child_process(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(scratch("synth.raw").c_str());
    std::remove(scratch("noteon-trace.txt").c_str());
    return 0;
}
