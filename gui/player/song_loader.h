#pragma once
// Prepares songs off the GUI thread, so that the window keeps turning while
// a big song is read and parsed. The GUI thread only installs the prepared
// song into the router, which is a swap.
//
// One load at a time is wanted: a load started while another is in flight
// supersedes it, and the older result is let go of unseen. Beside it, one
// song can be prefetched (the setlist's next song while the current one
// plays); a load of that path takes the prefetched song, unless the file
// changed on disk since (size or modification time), and adopts the
// prefetch while it is still being prepared.
//
// Past BUSY_NOTICE_MS of waiting for a load, busy_changed(true) lets the
// player row show that a song is loading.
//
// Memory a big song held (a superseded result, a replaced timeline) is given
// back on a worker thread too: freeing millions of events takes a while.
//
// Thread: GUI thread only; the preparing runs on the loader's own pool,
// which the destructor waits for.

#include <QObject>
#include <QThreadPool>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QTimer;

namespace tolvo {

struct PreparedSong;
struct SongTimeline;

class SongLoader : public QObject {
    Q_OBJECT

public:
    static constexpr int BUSY_NOTICE_MS = 500;
    static constexpr int POOL_THREADS = 3;

    // What a load gives: the song, or why it will not play.
    struct Result {
        std::string path;
        std::shared_ptr<PreparedSong> song;  // null when it did not load
        std::string error;
    };
    using Done = std::function<void(Result&&)>;

    explicit SongLoader(QObject* parent = nullptr);
    ~SongLoader() override;

    // Prepares `path` and calls `done` with the result on the GUI thread:
    // at once (inside this call) when a fitting prefetched song is ready.
    // A song that would play nothing comes with its song and the error "no
    // playable tracks". `dropped` is called instead of `done` when another
    // load or cancel() supersedes this one.
    void load(const std::string& path, Done done, std::function<void()> dropped = {});
    // Drops the load in flight; its result is let go of unseen.
    void cancel();
    bool loading() const { return static_cast<bool>(current_); }

    // Prepares `path` in the background for a later load. Another path
    // replaces what was prefetched; the same unchanged file keeps it.
    void prefetch(const std::string& path);
    void drop_prefetch();
    // The path being prefetched or prefetched, for tests and the log. A
    // prefetch that failed is kept aside (prefetch_failed says so) and a
    // load of that unchanged file answers with its error at once.
    std::string prefetched_path() const;
    bool prefetch_ready() const;

    // Lets go of `timeline` on a worker thread.
    void release(std::shared_ptr<const SongTimeline> timeline);
    // Waits until every job has ended (for tests and benchmarks; the GUI
    // thread never calls it while playing).
    void wait_idle();

signals:
    // A load has been waited for longer than BUSY_NOTICE_MS (true), or the
    // one that was has ended (false).
    void busy_changed(bool busy, const QString& path);
    // The prefetched song will not play; `error` says why.
    void prefetch_failed(const QString& path, const QString& error);

private:
    struct FileStamp {
        std::int64_t size = -1;
        std::int64_t mtime_ns = -1;
        bool operator==(const FileStamp& o) const { return size == o.size && mtime_ns == o.mtime_ns; }
    };
    struct Job {
        std::string path;
        FileStamp stamp;
        bool done = false;  // written and read on the GUI thread
        Result result;      // written by the pool before `done`'s report is posted
    };

    static FileStamp stamp_of(const std::string& path);
    static void prepare(Job& job);
    std::shared_ptr<Job> start_job(const std::string& path);
    void job_finished(const std::shared_ptr<Job>& job);
    void deliver(std::shared_ptr<Job> job);
    void release_job(std::shared_ptr<Job> job);
    void set_busy(bool busy);

    QThreadPool pool_;
    std::shared_ptr<Job> current_;
    Done current_done_;
    std::function<void()> current_dropped_;
    std::shared_ptr<Job> prefetch_;
    std::shared_ptr<Job> failed_prefetch_;  // the last prefetch that failed
    QTimer* busy_timer_ = nullptr;
    bool busy_shown_ = false;
};

}  // namespace tolvo
