/*
 * Asks an update endpoint for its newest version off the GUI thread. UpdateCheck::start moves an
 * UpdateRequest onto a new QThread, and the thread's start runs it. The request sends one GET,
 * collects the body in read_some and judges it in evaluate once the reply finishes. Its newer
 * signal is forwarded as update_available, and its done signal both forwards finished and quits
 * the thread, whose end deletes the request.
 */
#include "gui/window/update_check.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "core/logging.h"

namespace tolvo {

// Splits on dots and reads each part as a whole number, so "1.10.2" gives {1, 10, 2}. One part
// that fails, such as "rc1" in "2.0.rc1" or the empty part of "" or "1..2", makes the whole answer
// {0}.
std::vector<long long> version_numbers(const QString& version) {
    std::vector<long long> parts;
    for (const QString& part : version.split(u'.')) {
        bool ok = false;
        const long long n = part.toLongLong(&ok);
        if (!ok) return {0};
        parts.push_back(n);
    }
    return parts;
}

// Lexicographic order on the number lists. "1.10" is newer than "1.9" because 10 > 9 at the second
// place, and "1.2.0" is newer than "1.2" because an equal shorter list sorts first. An unreadable
// latest version becomes {0}, which is not newer than a current version such as "1.0".
bool is_newer_version(const QString& latest, const QString& current) {
    const std::vector<long long> a = version_numbers(latest);
    const std::vector<long long> b = version_numbers(current);
    return std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end());
}

namespace {

// One request on the check thread. It reports once, through done().
class UpdateRequest : public QObject {
    Q_OBJECT

public:
    explicit UpdateRequest(UpdateCheck::Options options) : options_(std::move(options)) {}

    void run() {
        manager_ = new QNetworkAccessManager(this);
        QNetworkRequest request{QUrl(options_.url)};
        // Redirects are followed only where they are not less safe (never
        // from HTTPS to plain HTTP), and only a few: a loop ends quickly.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(5);
        reply_ = manager_->get(request);
        // Keeps the reply from buffering more than we would accept anyway.
        reply_->setReadBufferSize(options_.max_body_bytes + 1);
        connect(reply_, &QNetworkReply::readyRead, this, &UpdateRequest::read_some);
        connect(reply_, &QNetworkReply::finished, this, &UpdateRequest::on_finished);

        auto* deadline = new QTimer(this);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this] {
            fail_and_abort(QStringLiteral("no answer within %1 ms").arg(options_.timeout_ms));
        });
        deadline->start(options_.timeout_ms);
    }

signals:
    void newer(const QString& latest_version, const QVariantMap& info);
    void done();

private:
    void read_some() {
        if (!reply_ || failed_) return;
        // Reads at most one byte past the limit. With a 65536-byte limit and 65000 bytes held, the
        // next read asks for up to 537 bytes, so a body of 65537 bytes is the first one refused.
        body_ += reply_->read(options_.max_body_bytes + 1 - body_.size());
        if (body_.size() > options_.max_body_bytes)
            fail_and_abort(QStringLiteral("answer larger than %1 bytes").arg(options_.max_body_bytes));
    }

    void fail_and_abort(const QString& why) {
        // Only the first failure logs and aborts. Nothing fails once the reply has finished, which
        // keeps a late deadline away from the reply_ that on_finished has set to null.
        if (failed_ || finished_) return;
        failed_ = true;
        log_error(why);
        reply_->abort();
    }

    void log_error(const QString& why) {
        const std::string line = "VersionCheck error: " + why.toStdString();
        if (options_.log) {
            options_.log(line);
        } else {
            log_debug(line);
        }
    }

    void print(const std::string& text) {
        if (options_.print) {
            options_.print(text);
        } else {
            log_line(text);
        }
    }

    void on_finished() {
        // Drains what readyRead has not yet delivered before finished_ is set, because
        // fail_and_abort does nothing once finished_ is true and an oversized tail must still
        // count as a failure. The guard above lets this run to the end only once, so done is
        // emitted once.
        if (finished_) return;
        read_some();
        const bool failed = failed_;
        finished_ = true;
        if (!failed) evaluate();
        reply_->deleteLater();
        reply_ = nullptr;
        emit done();
    }

    void evaluate() {
        const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply_->error() != QNetworkReply::NoError) {
            log_error(status >= 400 ? QStringLiteral("HTTP %1: %2").arg(status).arg(reply_->errorString())
                                    : reply_->errorString());
            return;
        }
        if (status != 200) return;  // 204 and the like: nothing to tell, nothing wrong

        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(body_, &error);
        if (error.error != QJsonParseError::NoError) {
            log_error(QStringLiteral("answer is not JSON: ") + error.errorString());
            return;
        }
        if (!doc.isObject()) {
            log_error(QStringLiteral("answer is not a JSON object"));
            return;
        }
        const QJsonObject object = doc.object();
        print(QString::fromUtf8(doc.toJson(QJsonDocument::Compact)).toStdString());
        // A missing or null latest_version reads as an empty string and ends the check without a
        // log line; any other non-string type is an error. The compact JSON and the version are
        // printed before the comparison, whatever its outcome.
        const QJsonValue latest_value = object.value(QStringLiteral("latest_version"));
        if (!latest_value.isUndefined() && !latest_value.isNull() && !latest_value.isString()) {
            log_error(QStringLiteral("latest_version is not a string"));
            return;
        }
        const QString latest = latest_value.toString();
        print(latest.toStdString());
        if (latest.isEmpty()) return;
        if (!is_newer_version(latest, options_.current_version)) return;
        emit newer(latest, object.toVariantMap());
    }

    UpdateCheck::Options options_;
    QNetworkAccessManager* manager_ = nullptr;
    QNetworkReply* reply_ = nullptr;
    QByteArray body_;
    bool failed_ = false;
    bool finished_ = false;
};

}  // namespace

UpdateCheck::UpdateCheck(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {}

UpdateCheck::~UpdateCheck() {
    if (!thread_) return;
    // Ends the check thread's event loop; its request is dropped with it,
    // so a slow endpoint never holds the program's exit.
    thread_->quit();
    thread_->wait();
    delete thread_;
}

void UpdateCheck::start() {
    // Without a URL, finished is emitted at once on the calling thread and no thread is made.
    if (started_) return;
    started_ = true;
    if (options_.url.isEmpty()) {
        // Unpackaged runs and builds without an endpoint ask nobody.
        const std::string line = "VersionCheck error: no update endpoint configured";
        if (options_.log) {
            options_.log(line);
        } else {
            log_debug(line);
        }
        emit finished();
        return;
    }
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("update check"));
    auto* request = new UpdateRequest(options_);
    request->moveToThread(thread_);
    // The request lives on the check thread and this object on the GUI thread, so the signals from
    // the request reach this object queued. The thread's finished signal schedules the request's
    // deletion once done or the destructor has quit its loop.
    connect(thread_, &QThread::started, request, &UpdateRequest::run);
    connect(thread_, &QThread::finished, request, &QObject::deleteLater);
    connect(request, &UpdateRequest::newer, this, &UpdateCheck::update_available);
    connect(request, &UpdateRequest::done, this, &UpdateCheck::finished);
    connect(request, &UpdateRequest::done, thread_, &QThread::quit);
    thread_->start();
}

}  // namespace tolvo

#include "update_check.moc"
