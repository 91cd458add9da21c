// Another peer of a Link session, for the Link tests: a process of its own
// in a network namespace of its own, driven line by line on stdin.
//
//   go            join the session (start/stop sync on)
//   tempo BPM     set the session's tempo
//   phase MICROS  answer "phase P": the session's phase (quantum 4) at that
//                 host time (the test and the peer share the machine's clock)
//   quit          leave
//
// It reports "ready" once it sits in its own namespace, and from Link's
// thread "peers N", "tempo BPM" and "playing 0|1" as the session changes.

#include <sched.h>

#include <ableton/Link.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

namespace {

std::mutex out_mutex;

void say(const std::string& line) {
    std::lock_guard<std::mutex> lock(out_mutex);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main() {
    // Before Link starts any thread: they must all live in the new namespace.
    if (unshare(CLONE_NEWNET) != 0) {
        say("error unshare");
        return 2;
    }
    say("ready");

    std::unique_ptr<ableton::Link> link;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "go" && !link) {
            link = std::make_unique<ableton::Link>(100.0);
            link->setNumPeersCallback([](std::size_t n) { say("peers " + std::to_string(n)); });
            link->setTempoCallback([](double bpm) { say("tempo " + std::to_string(bpm)); });
            link->setStartStopCallback(
                [](bool playing) { say(std::string("playing ") + (playing ? "1" : "0")); });
            link->enableStartStopSync(true);
            link->enable(true);
        } else if (command == "tempo" && link) {
            double bpm = 0;
            in >> bpm;
            auto state = link->captureAppSessionState();
            state.setTempo(bpm, link->clock().micros());
            link->commitAppSessionState(state);
        } else if (command == "phase" && link) {
            long long micros = 0;
            in >> micros;
            const auto state = link->captureAppSessionState();
            say("phase " + std::to_string(state.phaseAtTime(std::chrono::microseconds(micros), 4.0)));
        } else if (command == "quit") {
            break;
        }
    }
    link.reset();
    return 0;
}
