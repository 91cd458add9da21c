#pragma once
// The once-per-start question to the update-information endpoint: which
// version is the newest? The request runs on a thread of its own, gives up
// after a fixed time, reads at most a small body, and reports a newer
// version through the queued update_available signal. Every failure is one
// "VersionCheck error: …" log line and nothing else.
//
// Thread: construct, start() and destroy on the GUI thread. The request's
// own objects live on the check thread and touch no widget. Destroying the
// check ends its thread at once, whatever the endpoint is doing.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <string>
#include <vector>

class QThread;

namespace tolvo {

// A version as whole numbers; one that has any part that is not a whole
// number counts as the single number 0.
std::vector<long long> version_numbers(const QString& version);

// True when `latest` is newer than `current` by the numeric rule; a
// version that is a prefix of another is the older one.
bool is_newer_version(const QString& latest, const QString& current);

class UpdateCheck : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString url;  // empty: no request at all
        QString current_version;
        int timeout_ms = 3000;
        qint64 max_body_bytes = 64 * 1024;
        // Failure lines (log_debug unless a test says otherwise); the reply
        // and its version go to `print` (standard output).
        std::function<void(const std::string&)> log;
        std::function<void(const std::string&)> print;
    };

    explicit UpdateCheck(Options options, QObject* parent = nullptr);
    ~UpdateCheck() override;

    // Starts the one request; later calls do nothing.
    void start();

signals:
    // Delivered on the GUI thread.
    void update_available(const QString& latest_version, const QVariantMap& info);
    // The check is over, whatever came of it. Delivered on the GUI thread.
    void finished();

private:
    Options options_;
    QThread* thread_ = nullptr;
    bool started_ = false;
};

}  // namespace tolvo
