#include "gui/player/song_loader.h"

#include <sys/stat.h>

#include <QFileInfo>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>
#include <utility>

#include "core/logging.h"
#include "engine/midi_router.h"
#include "core/background_thread.h"
#include "engine/prepared_song.h"

namespace tolvo {

SongLoader::SongLoader(QObject* parent) : QObject(parent) {
    // A superseded load may still be parsing while the next one starts, and
    // freeing runs beside them.
    pool_.setMaxThreadCount(POOL_THREADS);
    // The threads are made now and kept: making one later maps its stack
    // from the GUI thread, and while a loader touches hundreds of MB the
    // kernel holds such a call back for up to seconds.
    pool_.setExpiryTimeout(-1);
    auto started = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < POOL_THREADS; ++i) {
        pool_.start([started] {
            // The pool's threads live as long as the loader, so marking
            // them once covers every load and every freeing they run.
            make_this_thread_background();
            // Each waits for the others, so that every job gets a thread of its own.
            started->fetch_add(1);
            for (int spin = 0; spin < 200 && started->load() < POOL_THREADS; ++spin)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    busy_timer_ = new QTimer(this);
    busy_timer_->setSingleShot(true);
    busy_timer_->setInterval(BUSY_NOTICE_MS);
    connect(busy_timer_, &QTimer::timeout, this, [this] {
        if (current_) set_busy(true);
    });
}

SongLoader::~SongLoader() { pool_.waitForDone(); }

SongLoader::FileStamp SongLoader::stamp_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void SongLoader::prepare(Job& job) {
    Result& r = job.result;
    r.path = job.path;
    if (!QFileInfo::exists(QString::fromStdString(job.path))) {
        r.error = "file not found";
        return;
    }
    try {
        r.song = MidiRouter::prepare_song_file(job.path);
        // It would load, but play nothing: a silent gap in the set.
        if (!r.song->timeline || r.song->timeline->events.empty()) r.error = "no playable tracks";
    } catch (const std::exception& e) {
        r.song.reset();
        r.error = e.what();
    }
}

std::shared_ptr<SongLoader::Job> SongLoader::start_job(const std::string& path) {
    auto job = std::make_shared<Job>();
    job->path = path;
    // Taken before the file is read: a change while it is read shows.
    job->stamp = stamp_of(path);
    pool_.start([this, job] {
        prepare(*job);
        QMetaObject::invokeMethod(this, [this, job] { job_finished(job); }, Qt::QueuedConnection);
    });
    return job;
}

void SongLoader::load(const std::string& path, Done done, std::function<void()> dropped) {
    // The same song asked for again while it is prepared: the preparing
    // goes on, for the newer asker.
    if (current_ && current_->path == path && current_->stamp == stamp_of(path)) {
        std::function<void()> superseded = std::exchange(current_dropped_, std::move(dropped));
        current_done_ = std::move(done);
        if (superseded) superseded();
        return;
    }
    cancel();
    if (failed_prefetch_ && failed_prefetch_->path == path) {
        std::shared_ptr<Job> job = std::move(failed_prefetch_);
        if (job->stamp == stamp_of(path)) {
            done(std::move(job->result));
            return;
        }
        release_job(std::move(job));  // changed since: perhaps mended
    }
    if (prefetch_ && prefetch_->path == path) {
        std::shared_ptr<Job> job = std::move(prefetch_);
        if (!(job->stamp == stamp_of(path))) {
            log_debug("[SETLIST] " + path + " changed on disk since it was prepared; preparing it again.");
            if (job->done) release_job(std::move(job));
        } else if (job->done) {
            done(std::move(job->result));
            return;
        } else {
            current_ = std::move(job);
            current_done_ = std::move(done);
            current_dropped_ = std::move(dropped);
            busy_timer_->start();
            return;
        }
    }
    current_ = start_job(path);
    current_done_ = std::move(done);
    current_dropped_ = std::move(dropped);
    busy_timer_->start();
}

void SongLoader::cancel() {
    if (!current_) return;
    std::shared_ptr<Job> job = std::move(current_);
    current_done_ = nullptr;
    std::function<void()> dropped = std::move(current_dropped_);
    current_dropped_ = nullptr;
    busy_timer_->stop();
    set_busy(false);
    // One still being prepared is let go of when it reports.
    if (job->done) release_job(std::move(job));
    if (dropped) dropped();
}

void SongLoader::prefetch(const std::string& path) {
    if (prefetch_ && prefetch_->path == path && prefetch_->stamp == stamp_of(path)) return;
    if (failed_prefetch_ && failed_prefetch_->path == path && failed_prefetch_->stamp == stamp_of(path)) {
        // Known not to play: told again (after this call returns), and what
        // is prefetched meanwhile stays.
        const QString failed = QString::fromStdString(path);
        const QString error = QString::fromStdString(failed_prefetch_->result.error);
        QMetaObject::invokeMethod(this, [this, failed, error] { emit prefetch_failed(failed, error); },
                                  Qt::QueuedConnection);
        return;
    }
    // A load of this path already under way is as good.
    if (current_ && current_->path == path) return;
    drop_prefetch();
    prefetch_ = start_job(path);
}

void SongLoader::drop_prefetch() {
    if (!prefetch_) return;
    std::shared_ptr<Job> job = std::move(prefetch_);
    if (job->done) release_job(std::move(job));
}

std::string SongLoader::prefetched_path() const { return prefetch_ ? prefetch_->path : std::string(); }

bool SongLoader::prefetch_ready() const { return prefetch_ && prefetch_->done; }

void SongLoader::job_finished(const std::shared_ptr<Job>& job) {
    job->done = true;
    if (job == current_) {
        deliver(job);
    } else if (job != prefetch_) {
        release_job(job);  // superseded or dropped
    } else if (!job->result.error.empty()) {
        // Known now rather than at the change: the set can prepare the
        // song after it while this one still plays.
        if (failed_prefetch_) release_job(std::move(failed_prefetch_));
        failed_prefetch_ = std::move(prefetch_);
        emit prefetch_failed(QString::fromStdString(job->path), QString::fromStdString(job->result.error));
    }
}

void SongLoader::deliver(std::shared_ptr<Job> job) {
    Done done = std::move(current_done_);
    current_.reset();
    current_done_ = nullptr;
    current_dropped_ = nullptr;
    busy_timer_->stop();
    set_busy(false);
    // The callback may start the next load.
    if (done) done(std::move(job->result));
    if (job->result.song) release_job(std::move(job));
}

void SongLoader::release_job(std::shared_ptr<Job> job) {
    std::shared_ptr<PreparedSong> song = std::move(job->result.song);
    job.reset();
    if (!song) return;
    pool_.start([song = std::move(song)]() mutable { song.reset(); });
}

void SongLoader::release(std::shared_ptr<const SongTimeline> timeline) {
    if (!timeline) return;
    pool_.start([timeline = std::move(timeline)]() mutable { timeline.reset(); });
}

void SongLoader::wait_idle() { pool_.waitForDone(); }

void SongLoader::set_busy(bool busy) {
    if (busy == busy_shown_) return;
    busy_shown_ = busy;
    emit busy_changed(busy, busy && current_ ? QString::fromStdString(current_->path) : QString());
}

}  // namespace tolvo
