#pragma once
// One running Tolvo per user. A second copy would fight the first for the
// MIDI ports and the lyrics port, so a second start hands its file (or just a
// wish to see the window) to the running copy and ends.
//
// The running copy holds a lock file in the user's runtime folder for its
// whole life and listens on a local socket beside it. Where the runtime
// folder cannot hold the lock (missing, read-only), every start uses the same
// private folder (0700) in the data folder instead. The lock decides who
// runs: the kernel releases it when its holder dies, even by SIGKILL, so a
// socket file found by whoever takes the lock is stale by construction and is
// replaced. Two starts at the same moment (a file manager opening several
// files) cannot both end up listening.
//
// Requests are one line each: "open <file URL>" or "raise"; the running copy
// answers "ok". File URLs keep any byte of a path, newlines included, on one
// line.
//
// Thread: GUI thread only; hand_over blocks it (up to its time-out) and needs
// no running event loop.

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace tolvo {

// What one request line asks. `file` is empty for a raise request.
struct InstanceRequest {
    bool valid = false;
    QString file;
};

QByteArray encode_instance_request(const std::optional<QString>& file);
InstanceRequest decode_instance_request(const QByteArray& line);

class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        primary,    // this process runs the window and listens
        secondary,  // another copy runs: hand the request over and end
        unguarded,  // neither folder can hold the lock: run without the guard
    };

    // `folder`: where the lock and the socket live; empty means the user's
    // runtime folder (XDG_RUNTIME_DIR, else the private folder Qt makes).
    // `fallback`: where they go when `folder` cannot hold the lock; empty
    // means "instance" in the data folder.
    explicit SingleInstance(const QString& folder = {}, QObject* parent = nullptr, const QString& fallback = {});
    ~SingleInstance() override;

    // Takes the lock and, when it is ours, starts listening. Call once.
    // Afterwards folder() is where the lock was taken.
    Role claim();

    // Secondary only: sends the request and waits for the running copy's
    // answer. False when it cannot be reached or does not answer in time.
    bool hand_over(const std::optional<QString>& file, int timeout_ms);

    QString folder() const { return folder_; }
    QString socket_path() const { return folder_ + QStringLiteral("/tolvo-instance.sock"); }
    QString lock_path() const { return folder_ + QStringLiteral("/tolvo-instance.lock"); }

    // The most a request line may hold; a longer one is a client to drop.
    static constexpr int MAX_REQUEST_BYTES = 64 * 1024;

signals:
    // A second start asked to open this file (absolute path).
    void open_requested(const QString& path);
    // A second start without a file: show the window.
    void raise_requested();

private:
    // Nothing when `folder` cannot hold the lock.
    std::optional<Role> claim_in(const QString& folder);
    // The fallback folder, made private; empty when it cannot be.
    QString private_folder() const;
    void accept_connections();
    void read_request(QLocalSocket* client);

    QString folder_;
    QString fallback_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace tolvo
