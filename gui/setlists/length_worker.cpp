#include "gui/setlists/length_worker.h"

#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <stdexcept>

#include "core/background_thread.h"
#include "core/logging.h"
#include "core/setlists.h"
#include "lyrics/song_preparation.h"

namespace tolvo {

namespace {

// The length the player takes, found by preparing the song exactly as
// loading it for playback does: a song that would not load or would play
// nothing fails here, with the player's reason.
double prepared_length(const std::string& path) {
    const PlaybackSong song = prepare_song_for_playback(path, LogSink{});
    if (const std::optional<std::string> why = unplayable_reason(song)) throw std::runtime_error(*why);
    return song.length;
}

}  // namespace

LengthWorker::LengthWorker(std::vector<Setlist>& setlists, QObject* parent)
    : QObject(parent), estimate(&prepared_length), setlists_(setlists), pool_(new QThreadPool) {
    // One scan at a time: the queue order is the order lengths appear in.
    pool_->setMaxThreadCount(1);
    connect(&watcher_, &QFutureWatcher<Estimate>::finished, this, &LengthWorker::finished);
}

LengthWorker::~LengthWorker() {
    // The scan holds nothing of ours, but its result must not arrive at a
    // worker that is gone.
    watcher_.disconnect(this);
    // A scan never blocks on a special file, but a song on a dead network
    // share can still hang in the kernel; the window must close all the
    // same. Such a pool is left behind: its thread only holds its own copy
    // of the path and the scan, and ends with the process.
    if (pool_->waitForDone(SHUTDOWN_WAIT_MS)) {
        delete pool_;
    } else {
        log_debug("[SETLIST] A length scan is still running at shutdown; not waiting for it");
        static std::vector<QThreadPool*> abandoned;  // kept reachable: not a leak
        abandoned.push_back(pool_);
    }
}

void LengthWorker::start() {
    if (_length_timer) return;
    _length_timer = new QTimer(this);
    _length_timer->setInterval(TICK_MS);
    connect(_length_timer, &QTimer::timeout, this, &LengthWorker::tick);
    _length_timer->start();
}

void LengthWorker::enqueue_missing_lengths(int setlist_index) {
    if (setlist_index < 0 || setlist_index >= static_cast<int>(setlists_.size())) return;
    const Setlist& setlist = setlists_[static_cast<std::size_t>(setlist_index)];
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < setlist.songs.size(); ++i) {
        const SetlistSong& song = setlist.songs[i];
        if (song.path.empty() || (song.length && *song.length > 0) || song.length_error) continue;
        if (!_length_queue_set.insert(song.path).second) continue;
        _length_queue.push_back({setlist_index, static_cast<int>(i), song.path});
    }
}

std::size_t LengthWorker::queued() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return _length_queue.size();
}

bool LengthWorker::idle() const { return !running_ && queued() == 0; }

void LengthWorker::tick() {
    if (!running_) start_next();
}

bool LengthWorker::start_next() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (_length_queue.empty()) return false;
        running_ = std::move(_length_queue.front());
        _length_queue.pop_front();
    }
    ++scans_started_;
    watcher_.setFuture(QtConcurrent::run(pool_, [scan = estimate, path = running_->path]() -> Estimate {
        make_this_thread_background();
        try {
            return {scan(path), {}};
        } catch (const std::exception& e) {
            return {std::nullopt, e.what()};
        } catch (...) {
            return {std::nullopt, "unknown error"};
        }
    }));
    return true;
}

void LengthWorker::finished() {
    if (!running_) return;
    const Job job = std::move(*running_);
    running_.reset();
    const Estimate result = watcher_.result();
    {
        // Out of the set before the redraw below queues the setlist again,
        // so a second entry of the same file is found then.
        std::lock_guard<std::mutex> lock(mutex_);
        _length_queue_set.erase(job.path);
    }
    const bool found = apply(job, result);
    // A length found is cheap to follow up; a failure waits for the timer.
    if (found) start_next();
}

bool LengthWorker::apply(const Job& job, const Estimate& result) {
    if (job.setlist < 0 || job.setlist >= static_cast<int>(setlists_.size())) return false;
    Setlist& setlist = setlists_[static_cast<std::size_t>(job.setlist)];
    if (job.position < 0 || job.position >= static_cast<int>(setlist.songs.size())) return false;
    SetlistSong& song = setlist.songs[static_cast<std::size_t>(job.position)];
    // The setlists were edited while the file was read: this is another song.
    if (song.path != job.path) return false;

    if (!result.seconds) {
        song.length_error = true;
        // The player would refuse it too: marked like a failed load.
        song.load_error = result.error;
        log_debug("[SETLIST] Could not read length for " + job.path + ": " + result.error);
    } else if (!(*result.seconds > 0)) {
        song.length_error = true;
        log_debug("[SETLIST] Length unknown for " + job.path + " (kept in setlist).");
    } else if (!song.length || !(*song.length > 0)) {
        song.length = *result.seconds;
        song.length_error = false;
    } else {
        return true;  // loading the song stored its length meanwhile
    }
    if (on_applied) on_applied();
    return result.seconds && *result.seconds > 0;
}

}  // namespace tolvo
