#pragma once
// A real filesystem that fails the way a stage laptop's disk does: a full
// tmpfs or a read-only bind mount, mounted in a mount namespace of its own.
// A child process holds the namespace; the test reaches the mount through
// /proc/<child>/root, so the test process itself (threads, Qt, a window)
// needs no namespace of its own, and nothing is left mounted on the machine
// when the test ends or crashes (the namespace dies with the child, which
// dies with the test).
//
// Needs the right to mount (root, as the tests run). Where that is missing,
// make() answers nothing and says why, for a GTEST_SKIP.

#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace tolvo::test {

class PrivateMount {
public:
    enum class Kind { FullTmpfs, ReadOnlyBind };

    // FullTmpfs: an empty 64 KB tmpfs the test fills with fill_up().
    // ReadOnlyBind: `source` (a folder with the test's files) seen read-only.
    static std::unique_ptr<PrivateMount> make(Kind kind, std::string& why_not, const QString& source = {}) {
        std::unique_ptr<PrivateMount> m(new PrivateMount);
        if (!m->where_.isValid()) {
            why_not = "no temporary folder";
            return nullptr;
        }
        const QByteArray target = QFile::encodeName(m->where_.path());
        const QByteArray from = QFile::encodeName(source);
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            why_not = "pipe failed";
            return nullptr;
        }
        const pid_t pid = ::fork();
        if (pid < 0) {
            why_not = "fork failed";
            return nullptr;
        }
        if (pid == 0) {
            // Only system calls from here on: the parent may have threads.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            char status = 'x';
            if (::unshare(CLONE_NEWNS) != 0) status = 'u';
            if (status == 'x' && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) status = 'p';
            if (status == 'x') {
                int r;
                if (kind == Kind::FullTmpfs) {
                    r = ::mount("tmpfs", target.constData(), "tmpfs", 0, "size=64k,mode=0755");
                } else {
                    r = ::mount(from.constData(), target.constData(), nullptr, MS_BIND, nullptr);
                    if (r == 0)
                        r = ::mount(nullptr, target.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr);
                }
                status = r == 0 ? 'k' : 'm';
            }
            if (::write(ready[1], &status, 1) < 0) _exit(1);
            if (status != 'k') _exit(1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        m->child_ = pid;
        char status = 0;
        const ssize_t n = ::read(ready[0], &status, 1);
        ::close(ready[0]);
        if (n != 1 || status != 'k') {
            why_not = status == 'u' ? "mount namespaces are not allowed here (unshare failed)"
                                    : "mounting is not allowed here";
            return nullptr;
        }
        m->path_ = QStringLiteral("/proc/%1/root%2").arg(pid).arg(m->where_.path());
        return m;
    }

    ~PrivateMount() {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
    }
    PrivateMount(const PrivateMount&) = delete;
    PrivateMount& operator=(const PrivateMount&) = delete;

    // The mounted folder, as the test process reaches it.
    QString path() const { return path_; }
    QString file(const QString& name) const { return path_ + u'/' + name; }

    // Writes a filler file until the tmpfs refuses more: afterwards even a
    // short write fails with "No space left on device".
    void fill_up() const {
        QFile filler(file(QStringLiteral(".filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
        const QByteArray block(512, 'f');
        while (filler.write(block) > 0) {
        }
        const QByteArray byte(1, 'f');
        while (filler.write(byte) > 0) {
        }
    }

private:
    PrivateMount() = default;
    QTemporaryDir where_;
    pid_t child_ = -1;
    QString path_;
};

}  // namespace tolvo::test
