#pragma once
// Fills in the lengths of setlist songs that have none, a song at a time,
// while the performer works.
//
// Jobs (setlist index, song position, path) wait in a first-in first-out
// queue; a path is queued once at a time. A 50 ms timer starts the first
// job. The file is scanned on a thread of the worker's own pool, so a slow
// disk or a huge file never holds up the window; the result is applied back
// on the GUI thread, in queue order, and only when the song at that index
// and position still has the job's path (the setlists may have been edited
// meanwhile). A job that found a length starts the next one at once; after
// a failure the next waits for the timer, so a folder of broken files cannot
// keep the worker spinning.
//
// The scan prepares the song exactly as loading it for playback does (the
// preparation tolvo-check uses too), so a song that would not load, or would
// play nothing, is found before the set reaches it: it is marked (in memory
// only) with the reason, drawn in red, and not queued again during this run.
//
// Thread: every member on the GUI thread; only the scan itself runs on the
// pool's thread, and it touches nothing but the path it was given.

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

class QTimer;

namespace tolvo {

struct Setlist;

class LengthWorker : public QObject {
    Q_OBJECT

public:
    static constexpr int TICK_MS = 50;
    // How long the window's closing waits for a scan still running.
    static constexpr int SHUTDOWN_WAIT_MS = 500;

    struct Job {
        int setlist;
        int position;
        std::string path;
    };

    struct Estimate {
        std::optional<double> seconds;  // empty: the scan failed
        std::string error;
    };

    LengthWorker(std::vector<Setlist>& setlists, QObject* parent = nullptr);
    ~LengthWorker() override;

    // Called after a result changed a song: save and redraw.
    std::function<void()> on_applied;
    // The scan; the player's preparation unless a test puts its own here.
    // Runs on the pool's thread.
    std::function<double(const std::string&)> estimate;

    void start();
    void enqueue_missing_lengths(int setlist_index);

    std::size_t queued() const;
    bool idle() const;
    // Jobs started since the worker was made.
    int scans_started() const { return scans_started_; }

private:
    void tick();
    bool start_next();
    void finished();
    // True when the job yielded a length for its song.
    bool apply(const Job& job, const Estimate& result);

    std::vector<Setlist>& setlists_;
    mutable std::mutex mutex_;  // guards the queue and the set
    std::deque<Job> _length_queue;
    std::unordered_set<std::string> _length_queue_set;
    QTimer* _length_timer = nullptr;
    // Owned, but given up rather than waited for without end at shutdown
    // (see the destructor).
    QThreadPool* pool_;
    QFutureWatcher<Estimate> watcher_;
    std::optional<Job> running_;
    int scans_started_ = 0;
};

}  // namespace tolvo
