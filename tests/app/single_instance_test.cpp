/*
 * Tests SingleInstance in two layers. First, the one-line wire request is encoded and decoded for
 * awkward paths and refused for malformed lines. Then the live tests follow: a primary claimed on
 * the test thread and a second start run on a QThread through SecondStart. finish turns the test
 * thread's event loop so that the primary can accept and read the hand-over. The cases cover
 * leftovers of a crashed copy, bad requests, release of the lock on destruction, the fallback
 * folder and the unguarded role.
 */
#include "app/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstring>
#include <memory>
#include <iostream>
#include <ostream>
#include <vector>

#include "tests/support/private_mount.h"

namespace tolvo {
namespace {

// Paths a file manager can hand over: every one must arrive unchanged.
struct RoundTripCase {
    const char* name;
    const char* path;
};

// gtest uses this overload to name a case in failure output instead of dumping its bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class RequestRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// The decoder is given the line without its trailing newline. The NewlineInName case shows that a
// newline inside a path is escaped and cannot split the request.
TEST_P(RequestRoundTrip, PathArrivesUnchanged) {
    const QString path = QString::fromUtf8(GetParam().path);
    const QByteArray wire = encode_instance_request(path);
    ASSERT_TRUE(wire.endsWith('\n'));
    EXPECT_EQ(wire.count('\n'), 1) << "one line per request";
    const InstanceRequest request = decode_instance_request(wire.chopped(1));
    EXPECT_TRUE(request.valid);
    EXPECT_EQ(request.file, path);
}

// The last argument names each generated test after its case, e.g. ".../Plain".
INSTANTIATE_TEST_SUITE_P(
    Paths, RequestRoundTrip,
    ::testing::Values(RoundTripCase{"Plain", "/music/song.kar"},
                      RoundTripCase{"SpacesAndAccents", "/home/zanger/Mijn Liedjes/Één – twee.mid"},
                      RoundTripCase{"UrlCharacters", "/music/50% #1 ?live&loud.mid"},
                      RoundTripCase{"NewlineInName", "/music/two\nlines.kar"},
                      RoundTripCase{"Backslash", "/music/a\\b.midi"}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

// A request without a file decodes as valid with an empty file, which the running copy treats as a
// raise.
TEST(InstanceRequest, RaiseHasNoFile) {
    const QByteArray wire = encode_instance_request(std::nullopt);
    const InstanceRequest request = decode_instance_request(wire.chopped(1));
    EXPECT_TRUE(request.valid);
    EXPECT_TRUE(request.file.isEmpty());
}

struct MalformedCase {
    const char* name;
    const char* line;
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class MalformedRequest : public ::testing::TestWithParam<MalformedCase> {};

// Each case must give valid == false: an empty line, an unknown verb, raise with trailing text,
// open with no target, a relative path, a non-file URL and a broken percent escape.
TEST_P(MalformedRequest, IsRefused) { EXPECT_FALSE(decode_instance_request(GetParam().line).valid); }

INSTANTIATE_TEST_SUITE_P(Lines, MalformedRequest,
                         ::testing::Values(MalformedCase{"Empty", ""}, MalformedCase{"UnknownVerb", "play"},
                                           MalformedCase{"RaiseWithTail", "raise now"},
                                           MalformedCase{"OpenWithoutUrl", "open "},
                                           MalformedCase{"RelativePath", "open song.mid"},
                                           MalformedCase{"WebUrl", "open https://example.org/song.mid"},
                                           MalformedCase{"BrokenEscape", "open file:///music/%zz.mid"}),
                         [](const ::testing::TestParamInfo<MalformedCase>& info) {
                             return std::string(info.param.name);
                         });

// A second start runs in another process; here it runs on a thread of its
// own, so that this thread can turn the running copy's event loop meanwhile.
class SecondStart {
public:
    // The thread runs claim and, only when it says secondary, hand_over with a 10000 ms limit. The
    // lambda captures this, so the object must outlive the thread.
    SecondStart(const QString& folder, std::optional<QString> file, const QString& fallback = {}) {
        thread_.reset(QThread::create([this, folder, file, fallback] {
            SingleInstance second(folder, nullptr, fallback);
            role_ = second.claim();
            if (role_ == SingleInstance::Role::secondary) handed_over_ = second.hand_over(file, 10000);
            done_ = true;
        }));
        thread_->start();
    }
    // Waiting here keeps the thread from outliving the members it writes.
    ~SecondStart() { thread_->wait(); }

    // Turns this thread's events until the second start has ended.
    void finish() {
        QElapsedTimer waited;
        waited.start();
        while (!done_ && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // role_ and handed_over_ are plain members; reading them after wait ensures the thread's
        // writes are seen.
        thread_->wait();
    }
    SingleInstance::Role role() const { return role_; }
    bool handed_over() const { return handed_over_; }

private:
    std::unique_ptr<QThread> thread_;
    // Atomic because finish polls it while the other thread sets it.
    std::atomic<bool> done_{false};
    // unguarded stays if claim was never reached.
    SingleInstance::Role role_ = SingleInstance::Role::unguarded;
    bool handed_over_ = false;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

    // Everything the running copy was asked, in order ("raise" or a path).
    void watch(SingleInstance& running) {
        // asked_ keeps the order in which the signals arrived.
        QObject::connect(&running, &SingleInstance::open_requested, [this](const QString& p) { asked_ << p; });
        QObject::connect(&running, &SingleInstance::raise_requested, [this] { asked_ << QStringLiteral("raise"); });
    }

    int argc_ = 1;
    char arg0_[32] = "single_instance_test";
    char* argv_[2] = {arg0_, nullptr};
    // Members are built in declaration order, so argc_ and argv_ exist before app_;
    // QCoreApplication keeps referring to them for its whole life.
    QCoreApplication app_{argc_, argv_};
    QTemporaryDir folder_;
    QStringList asked_;
};

TEST_F(SingleInstanceTest, SecondStartHandsItsFileToTheRunningCopy) {
    SingleInstance running(folder_.path());
    ASSERT_EQ(running.claim(), SingleInstance::Role::primary);
    watch(running);

    const QString song = QStringLiteral("/music/Mijn lied.kar");
    SecondStart with_file(folder_.path(), song);
    with_file.finish();
    EXPECT_EQ(with_file.role(), SingleInstance::Role::secondary);
    EXPECT_TRUE(with_file.handed_over());

    SecondStart without_file(folder_.path(), std::nullopt);
    without_file.finish();
    EXPECT_TRUE(without_file.handed_over());
    // One more turn handles a request still queued before asked_ is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(asked_, (QStringList{song, QStringLiteral("raise")}));
}

TEST_F(SingleInstanceTest, LockAndSocketOfACrashedCopyAreReplaced) {
    // What a copy killed with SIGKILL leaves: a lock file naming a process
    // that is gone, and a socket file nobody listens on.
    SingleInstance running(folder_.path());
    {
        QFile lock(running.lock_path());
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write("2147483646\nTolvo\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    const QByteArray socket_file = QFile::encodeName(running.socket_path());
    // Binding an AF_UNIX socket creates its file; closing it without listen leaves a file that
    // refuses connections.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr is zero-initialised, so a path shorter than sun_path stays zero-terminated after the
    // copy.
    ASSERT_LT(size_t(socket_file.size()), sizeof(addr.sun_path));
    std::memcpy(addr.sun_path, socket_file.constData(), size_t(socket_file.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(running.socket_path()));

    // claim must still win with both leftovers in place.
    ASSERT_EQ(running.claim(), SingleInstance::Role::primary);
    watch(running);
    SecondStart second(folder_.path(), QStringLiteral("/music/after-crash.mid"));
    second.finish();
    EXPECT_TRUE(second.handed_over());
    QCoreApplication::processEvents();
    EXPECT_EQ(asked_, QStringList{QStringLiteral("/music/after-crash.mid")});
}

TEST_F(SingleInstanceTest, EndlessOrMalformedRequestsAreDropped) {
    SingleInstance running(folder_.path());
    ASSERT_EQ(running.claim(), SingleInstance::Role::primary);
    watch(running);

    // The first request is longer than MAX_REQUEST_BYTES with no newline; the second is a full
    // line with a relative path.
    for (const QByteArray& junk : {QByteArray(SingleInstance::MAX_REQUEST_BYTES + 100, 'x'),
                                   QByteArrayLiteral("open song.mid\n")}) {
        QLocalSocket client;
        client.connectToServer(running.socket_path());
        ASSERT_TRUE(client.waitForConnected(5000));
        client.write(junk);
        QElapsedTimer waited;
        waited.start();
        // Both sides need turns: the primary runs its events here and the client waits up to 10 ms
        // per round for the hang-up.
        while (client.state() != QLocalSocket::UnconnectedState && waited.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            client.waitForDisconnected(10);
        }
        EXPECT_EQ(client.state(), QLocalSocket::UnconnectedState) << "the running copy hung up";
        EXPECT_TRUE(client.readAll().isEmpty()) << "no answer to a bad request";
    }
    // Still serving proper requests afterwards.
    SecondStart second(folder_.path(), std::nullopt);
    second.finish();
    EXPECT_TRUE(second.handed_over());
    QCoreApplication::processEvents();
    EXPECT_EQ(asked_, QStringList{QStringLiteral("raise")});
}

TEST_F(SingleInstanceTest, EndedCopyFreesTheLockForTheNextStart) {
    {
        SingleInstance first(folder_.path());
        ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
    }
    // Destroying the primary removes its socket file, so the next claim starts clean.
    EXPECT_FALSE(QFileInfo::exists(folder_.path() + QStringLiteral("/tolvo-instance.sock")));
    SingleInstance next(folder_.path());
    EXPECT_EQ(next.claim(), SingleInstance::Role::primary);
}

// The runtime folder cannot hold the lock: every start meets in the private
// fallback folder, one window runs, the second start hands its file over.
TEST_F(SingleInstanceTest, UnusableRuntimeFolderFallsBackAndStillAllowsOneWindow) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    std::string why_not;
    // A read-only bind mount may not be possible here; then only the missing-folder case runs,
    // with the reason printed.
    auto read_only = test::PrivateMount::make(test::PrivateMount::Kind::ReadOnlyBind, why_not, empty.path());
    const QString missing = folder_.path() + QStringLiteral("/does-not-exist");
    std::vector<QString> runtimes{missing};
    if (read_only)
        runtimes.push_back(read_only->path());
    else
        std::cout << "read-only runtime folder not tried: " << why_not << '\n';

    for (const QString& runtime : runtimes) {
        SCOPED_TRACE(runtime.toStdString());
        const QString fallback = folder_.path() + QStringLiteral("/instance");
        SingleInstance running(runtime, nullptr, fallback);
        ASSERT_EQ(running.claim(), SingleInstance::Role::primary);
        EXPECT_EQ(running.folder(), fallback);
        // Masking with 0x7777 keeps only Qt's permission bits; only the owner's read, write and
        // execute may be set, which Qt reports under both the Owner and User flags.
        EXPECT_EQ(QFileInfo(fallback).permissions() & 0x7777,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                      QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        watch(running);
        asked_.clear();

        // The second start gets the same runtime and fallback folders, so both meet in the
        // fallback.
        SecondStart second(runtime, QStringLiteral("/music/a.mid"), fallback);
        second.finish();
        EXPECT_EQ(second.role(), SingleInstance::Role::secondary) << "never two windows";
        EXPECT_TRUE(second.handed_over());
        EXPECT_EQ(asked_, QStringList{QStringLiteral("/music/a.mid")});
    }
}

TEST_F(SingleInstanceTest, NoFolderAtAllRunsUnguarded) {
    // A regular file named "file" makes the fallback path below it impossible to create.
    QFile blocker(folder_.path() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    SingleInstance nowhere(folder_.path() + QStringLiteral("/does-not-exist"), nullptr,
                           blocker.fileName() + QStringLiteral("/instance"));
    EXPECT_EQ(nowhere.claim(), SingleInstance::Role::unguarded);
}

}  // namespace
}  // namespace tolvo
