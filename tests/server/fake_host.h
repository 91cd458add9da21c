/*
 * Test double for LyricServerHost, the host interface the lyrics server calls on its server thread
 * and its GUI thread. FakeStateSource serves a snapshot that the test sets, with transpose and
 * tempo layered on top from atomics. FakeHost answers label, offer and state-source queries from
 * fields that tests can change. It records each GUI-side call as a text line in actions, and each
 * warning as a title and text pair. Labels and offers are guarded by one mutex and snapshots by
 * another. actions has no lock, so only the GUI thread may touch it.
 */
#pragma once
// A stand-in for the main window: serves a configurable snapshot and records
// every GUI-thread operation the server's posted actions perform.

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "server/lyric_server_host.h"

namespace tolvo::test {

class FakeStateSource : public LyricStateSource {
public:
    // Copies the snapshot under the lock and then overwrites transpose and tempo from the atomics,
    // so a test can change either one without calling set().
    LyricSnapshot snapshot() override {
        std::lock_guard<std::mutex> lock(mutex_);
        LyricSnapshot s = snap_;
        s.transpose = transpose;
        s.tempo_percent = tempo;
        return s;
    }
    int transpose_value() const override { return transpose; }
    int tempo_percent() const override { return tempo; }

    // Replaces the whole snapshot under the same mutex that snapshot() takes, so the server thread
    // never reads one that is half written.
    void set(LyricSnapshot s) {
        std::lock_guard<std::mutex> lock(mutex_);
        snap_ = std::move(s);
    }

    // These atomics are read by the server thread and written by tests and by the host's GUI-side
    // setters.
    std::atomic<int> transpose{0};
    std::atomic<int> tempo{100};

private:
    std::mutex mutex_;
    LyricSnapshot snap_;
};

class FakeHost : public LyricServerHost {
public:
    // Server thread.
    LyricStateSource* state_source() override { return has_router ? &source : nullptr; }
    // With fail_reads set, the call throws before taking the lock, which lets tests exercise how
    // the server handles a failed label read.
    LabelTexts label_texts() const override {
        if (fail_reads) throw std::runtime_error("label copy failed");
        std::lock_guard<std::mutex> lock(label_mutex_);
        return labels_;
    }
    // Only actions in offered_ count as having a handler; set_offered({}) makes all three
    // transport commands fail.
    bool offers(TransportAction a) const override {
        std::lock_guard<std::mutex> lock(label_mutex_);
        return offered_.count(a) != 0;
    }
    QObject* gui_context() override { return context.get(); }

    // GUI thread.
    void run_transport(TransportAction a) override {
        // Any action other than play or stop is recorded as "next".
        actions.push_back(a == TransportAction::play ? "play" : a == TransportAction::stop ? "stop" : "next");
    }
    void set_router_transpose(int v) override {
        actions.push_back("set_transpose " + std::to_string(v));
        // Writing back into source makes the next snapshot and router_transpose() see the new
        // value, so consecutive trans_up and trans_down commands build on each other.
        source.transpose = v;
    }
    int router_transpose() const override { return source.transpose; }
    void set_router_tempo(int v) override {
        actions.push_back("set_tempo " + std::to_string(v));
        source.tempo = v;
    }
    void show_transpose(int v) override { actions.push_back("show " + std::to_string(v)); }
    void set_router_family_volume(int f, int v) override {
        actions.push_back("family " + std::to_string(f) + " " + std::to_string(v));
    }
    void set_family_slider(int f, int v) override {
        actions.push_back("slider " + std::to_string(f) + " " + std::to_string(v));
    }
    void request_repaint() override { actions.push_back("repaint"); }
    void warn_user(const std::string& title, const std::string& text) override {
        warnings.emplace_back(title, text);
    }

    void set_labels(LabelTexts l) {
        std::lock_guard<std::mutex> lock(label_mutex_);
        labels_ = std::move(l);
    }
    void set_offered(std::set<TransportAction> o) {
        std::lock_guard<std::mutex> lock(label_mutex_);
        offered_ = std::move(o);
    }

    FakeStateSource source;
    std::atomic<bool> has_router{true};
    std::atomic<bool> fail_reads{false};
    // gui_context hands out the raw pointer; resetting this member destroys the object while the
    // server may still hold actions posted to it.
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    std::vector<std::string> actions;  // GUI thread only
    std::vector<std::pair<std::string, std::string>> warnings;

private:
    // It is mutable so that the const methods label_texts and offers can lock it.
    mutable std::mutex label_mutex_;
    // The first text is the label used as the title before any song is loaded; the second is the
    // next-song label.
    LabelTexts labels_{"No song loaded", ""};
    std::set<TransportAction> offered_{TransportAction::play, TransportAction::stop, TransportAction::next};
};

}  // namespace tolvo::test
