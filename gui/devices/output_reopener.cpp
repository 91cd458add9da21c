/*
 * Retries the router's chosen outputs on one QTimer: a change in the router's outputs that leaves
 * all of them failed starts it, and each tick asks `all_back`, then `reopen`, until the outputs
 * work or cancel stops it.
 */
#include "gui/devices/output_reopener.h"

#include <algorithm>

#include "core/logging.h"
#include "engine/midi_router.h"
#include "engine/playback_clock.h"

namespace tolvo {
namespace {

// An empty output list does not count as dead, so a router running without outputs never starts
// the retries.
bool every_output_dead(const MidiRouter& router) {
    const auto& outputs = router.output_status();
    return !outputs.empty() && std::all_of(outputs.begin(), outputs.end(), [](const OutputStatus& o) { return o.failed; });
}

}  // namespace

OutputReopener::OutputReopener(MidiRouter& router, std::function<bool()> reopen, std::function<bool()> all_back,
                               QObject* parent)
    : QObject(parent), router_(router), reopen_(std::move(reopen)), all_back_(std::move(all_back)) {
    timer_.setInterval(FIRST_INTERVAL_MS);
    connect(&timer_, &QTimer::timeout, this, &OutputReopener::try_again);
    connect(&router_, &MidiRouter::outputs_changed, this, &OutputReopener::on_outputs_changed);
}

void OutputReopener::cancel() { timer_.stop(); }

void OutputReopener::on_outputs_changed() {
    // Already retrying: a later change must not reset the start time or the interval.
    if (timer_.isActive() || !every_output_dead(router_)) return;
    log_debug("[MIDI] Every output is gone; opening them again until they return");
    since_ = mono_now();
    timer_.setInterval(FIRST_INTERVAL_MS);
    timer_.start();
}

void OutputReopener::try_again() {
    if (all_back_()) {
        timer_.stop();
        log_debug("[MIDI] The outputs are back");
        return;
    }
    if (reopen_() && all_back_()) {
        timer_.stop();
        log_debug("[MIDI] The outputs are back");
        return;
    }
    // Past FIRST_SPAN_S after the outage began the same timer keeps firing, only more slowly.
    if (mono_now() - since_ > FIRST_SPAN_S) timer_.setInterval(LATER_INTERVAL_MS);
}

}  // namespace tolvo
