#include "app/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include "core/logging.h"
#include "core/tolvo_core.h"

namespace tolvo {

namespace {

const QByteArray OPEN_PREFIX = QByteArrayLiteral("open ");
const QByteArray RAISE_LINE = QByteArrayLiteral("raise");
const QByteArray ANSWER_LINE = QByteArrayLiteral("ok\n");

// The running copy may still be between taking the lock and listening, or
// busy building its window; a second start keeps knocking meanwhile.
constexpr int CONNECT_RETRY_MS = 50;

QString default_folder() { return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation); }

}  // namespace

QByteArray encode_instance_request(const std::optional<QString>& file) {
    if (!file) return RAISE_LINE + '\n';
    return OPEN_PREFIX + QUrl::fromLocalFile(*file).toEncoded() + '\n';
}

InstanceRequest decode_instance_request(const QByteArray& line) {
    if (line == RAISE_LINE) return {true, {}};
    if (!line.startsWith(OPEN_PREFIX)) return {};
    const QUrl url = QUrl::fromEncoded(line.mid(OPEN_PREFIX.size()), QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile()) return {};
    const QString path = url.toLocalFile();
    if (!QDir::isAbsolutePath(path)) return {};
    return {true, path};
}

SingleInstance::SingleInstance(const QString& folder, QObject* parent, const QString& fallback)
    : QObject(parent), folder_(QDir::cleanPath(folder.isEmpty() ? default_folder() : folder)), fallback_(fallback) {}

SingleInstance::~SingleInstance() {
    // The socket file goes first: a start that finds the lock free must never
    // find a socket file of ours that still answers.
    if (server_) server_->close();
}

SingleInstance::Role SingleInstance::claim() {
    if (std::optional<Role> role = claim_in(folder_)) return *role;
    // No lock in the runtime folder (missing, read-only, full): every start
    // that meets the same folder falls back to the same private folder, so
    // one of them still wins and a second window never opens on the same
    // ports.
    const QString runtime = folder_;
    folder_ = private_folder();
    if (!folder_.isEmpty()) {
        log_debug("[UI] No usable runtime folder for the single-instance lock (" + runtime.toStdString() +
                  "); using " + folder_.toStdString());
        if (std::optional<Role> role = claim_in(folder_)) return *role;
    }
    log_debug("[UI] No folder for the single-instance lock; a second Tolvo would start beside this one");
    return Role::unguarded;
}

QString SingleInstance::private_folder() const {
    const QString folder = fallback_.isEmpty() ? app_data_dir() + QStringLiteral("/instance") : fallback_;
    if (folder.isEmpty()) return {};
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) return {};
    // Only a folder of our own, closed to others: the socket there takes
    // orders to open files.
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return {};
    if ((st.st_mode & 0777) != 0700 && ::chmod(name.constData(), 0700) != 0) return {};
    return QDir::cleanPath(folder);
}

std::optional<SingleInstance::Role> SingleInstance::claim_in(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return std::nullopt;
    folder_ = folder;
    lock_ = std::make_unique<QLockFile>(lock_path());
    // A running copy may hold the lock for days; only a dead holder (checked
    // by process id, and by the kernel's lock on the file) makes it stale.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        if (lock_->error() == QLockFile::LockFailedError) return Role::secondary;
        log_debug("[UI] Cannot create " + lock_path().toStdString());
        lock_.reset();
        return std::nullopt;
    }
    // The lock is ours, so a socket file here was left by a copy that died.
    if (QFileInfo::exists(socket_path())) {
        log_debug("[UI] Replacing the stale instance socket " + socket_path().toStdString());
        QLocalServer::removeServer(socket_path());
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socket_path())) {
        log_debug("[UI] Cannot listen on " + socket_path().toStdString() + ": " +
                  server_->errorString().toStdString() + "; a second start cannot reach this window");
        return Role::primary;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept_connections);
    return Role::primary;
}

bool SingleInstance::hand_over(const std::optional<QString>& file, int timeout_ms) {
    const QDeadlineTimer deadline(timeout_ms);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(socket_path());
        if (socket.waitForConnected(int(deadline.remainingTime()))) break;
        if (deadline.hasExpired()) return false;
        socket.abort();
        QThread::msleep(CONNECT_RETRY_MS);
    }
    socket.write(encode_instance_request(file));
    if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) return false;
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime()))) return false;
        answer += socket.readAll();
    }
    return answer == ANSWER_LINE;
}

void SingleInstance::accept_connections() {
    while (QLocalSocket* client = server_->nextPendingConnection()) {
        // A client that sends an endless line fills this and is cut off
        // rather than buffered without end.
        client->setReadBufferSize(MAX_REQUEST_BYTES + 1);
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] { read_request(client); });
        // Already readable when the request came with the connection.
        if (client->bytesAvailable() > 0) read_request(client);
    }
}

void SingleInstance::read_request(QLocalSocket* client) {
    if (!client->canReadLine()) {
        if (client->bytesAvailable() > MAX_REQUEST_BYTES) client->abort();
        return;
    }
    QByteArray line = client->readLine();
    line.chop(1);
    const InstanceRequest request = decode_instance_request(line);
    if (!request.valid) {
        log_debug("[UI] Ignored a malformed request from a second start");
        client->abort();
        return;
    }
    client->write(ANSWER_LINE);
    client->flush();
    client->disconnectFromServer();
    if (request.file.isEmpty()) {
        emit raise_requested();
    } else {
        log_debug("[UI] A second start handed over " + request.file.toStdString());
        emit open_requested(request.file);
    }
}

}  // namespace tolvo
