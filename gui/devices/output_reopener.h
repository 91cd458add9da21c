#pragma once
// Opens the chosen outputs again once every one of them has died (their
// JACK server ended, their port went away), as the performer would by
// choosing them again: every second for the first half minute, then every
// five seconds, until all of them work or the performer chooses something
// else.
// A song the dead outputs paused then plays on where it stopped
// (PlayerControls::_on_router_restarted).
//
// Thread: GUI thread only.

#include <QObject>
#include <QTimer>
#include <functional>

namespace tolvo {

class MidiRouter;

class OutputReopener : public QObject {
    Q_OBJECT

public:
    // `reopen` starts the router on the chosen outputs again when one of
    // the missing ones can be had (and tells whether it did); `all_back`
    // tells whether every chosen output works.
    OutputReopener(MidiRouter& router, std::function<bool()> reopen, std::function<bool()> all_back,
                   QObject* parent);

    // The performer chose outputs: nothing of the old choice is reopened.
    void cancel();
    bool waiting() const { return timer_.isActive(); }

    static constexpr int FIRST_INTERVAL_MS = 1000;
    static constexpr int LATER_INTERVAL_MS = 5000;
    static constexpr double FIRST_SPAN_S = 30.0;

private:
    void on_outputs_changed();
    void try_again();

    MidiRouter& router_;
    std::function<bool()> reopen_;
    std::function<bool()> all_back_;
    QTimer timer_;
    double since_ = 0.0;
};

}  // namespace tolvo
