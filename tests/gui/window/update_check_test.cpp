// The update check against real local HTTP and HTTPS servers: which answers
// announce a version, and that every bad answer ends in one log line, no
// notice, and no wait beyond the time-out.
#include <httplib.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/window/update_check.h"
#include "qt_printers.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

namespace tolvo {
namespace {

using namespace std::chrono_literals;

// Sleeps in small steps so that a stopping server is never held up.
bool wait_or_stop(const std::atomic<bool>& stop, std::chrono::milliseconds total) {
    // Returns true only if the whole time passed without stop being set. Polling every 10 ms
    // limits how long a handler can keep a stopping server waiting.
    const auto end = std::chrono::steady_clock::now() + total;
    while (std::chrono::steady_clock::now() < end) {
        if (stop.load()) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// One plain HTTP server with an answer per path; and, beside it, an HTTPS
// server whose certificate nobody trusts.
class UpdateServers {
public:
    UpdateServers() {
        // Echoes the rest of the path as latest_version, so /v/0.9.10 answers with "0.9.10" and
        // the message "Beter", which the notice test looks for.
        http_.Get(R"(/v/(.*))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("{\"latest_version\": \"" + req.matches[1].str() + "\", \"message\": \"Beter\"}",
                            "application/json");
        });
        http_.Get("/no-version", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{\"message\": \"nothing new\"}", "application/json");
        });
        http_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            // Waits 4 s, longer than the check's 3000 ms time-out. If the destructor sets stop_
            // first, the handler returns without setting any content.
            if (wait_or_stop(stop_, 4000ms)) res.set_content("{\"latest_version\": \"9.9\"}", "application/json");
        });
        http_.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
        http_.Get("/garbage", [](const httplib::Request&, httplib::Response& res) {
            // Ten bytes labelled text/html that do not parse as JSON.
            res.set_content(std::string("<html>\x01\xff{{", 10), "text/html");
        });
        http_.Get("/array", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("[{\"latest_version\": \"9.9\"}]", "application/json");
        });
        http_.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("oops", "text/plain");
        });
        // Redirects to itself, so a client that follows redirects never reaches an answer.
        http_.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
        http_.Get("/huge", [this](const httplib::Request&, httplib::Response& res) {
            // Announces 100 MiB (100 << 20 = 104857600 bytes) and feeds it in blocks of up to 64
            // KiB. huge_sent_ counts only the block bytes, so the limit test can tell how far the
            // sender got before the reader stopped.
            constexpr std::size_t TOTAL = 100u << 20;
            res.set_content_provider(TOTAL, "application/json",
                                     [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                         static const std::string block(64 * 1024, ' ');
                                         const std::size_t n = std::min(length, block.size());
                                         // The first call writes only the opening of a JSON object
                                         // and of a string; everything after it is spaces inside
                                         // that string.
                                         if (offset == 0) return sink.write("{\"latest_version\": \"9.9\", \"x\": \"", 32);
                                         huge_sent_ += n;
                                         return sink.write(block.data(), n);
                                     });
        });
        // Sends 8 bytes of the 1000 it declares, then holds the connection open until the server
        // stops; returning false ends the provider.
        http_.Get("/never", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1000, "application/json",
                                     [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset == 0) return sink.write("{\"latest", 8);
                                         // The rest never comes, and the connection stays open.
                                         wait_or_stop(stop_, 60000ms);
                                         return false;
                                     });
        });
        // Binding to any free port on loopback keeps tests from colliding. listen_after_bind runs
        // the accept loop on its own thread.
        http_port_ = http_.bind_to_any_port("127.0.0.1");
        http_thread_ = std::thread([this] { http_.listen_after_bind(); });

        // The TLS files come from the folder named by TOLVO_TEST_DATA. The certificate is
        // self-signed, so a client that checks trust refuses the connection.
        const std::string data = qEnvironmentVariable("TOLVO_TEST_DATA").toStdString();
        https_ = std::make_unique<httplib::SSLServer>((data + "/tls/self_signed_cert.pem").c_str(),
                                                      (data + "/tls/self_signed_key.pem").c_str());
        https_->Get(R"(/v/(.*))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("{\"latest_version\": \"" + req.matches[1].str() + "\"}", "application/json");
        });
        https_port_ = https_->bind_to_any_port("127.0.0.1");
        https_thread_ = std::thread([this] { https_->listen_after_bind(); });
        while (!http_.is_running() || !https_->is_running()) std::this_thread::sleep_for(1ms);
    }

    // stop_ is set first so that handlers waiting in wait_or_stop return at once. Without it,
    // stop() and the joins could wait out the 4 s or 60 s holds.
    ~UpdateServers() {
        stop_ = true;
        http_.stop();
        https_->stop();
        http_thread_.join();
        https_thread_.join();
    }

    QString http(const std::string& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(http_port_).arg(QString::fromStdString(path));
    }
    QString https(const std::string& path) const {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(https_port_).arg(QString::fromStdString(path));
    }
    std::size_t huge_sent() const { return huge_sent_.load(); }

private:
    httplib::Server http_;
    std::unique_ptr<httplib::SSLServer> https_;
    int http_port_ = 0;
    int https_port_ = 0;
    std::thread http_thread_;
    std::thread https_thread_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> huge_sent_{0};
};

// Everything one check leaves behind: its log lines, its printed lines, the arguments of each
// update_available emission, whether finished came, and how long it took.
struct CheckResult {
    std::vector<std::string> log;
    std::vector<std::string> printed;
    QList<QList<QVariant>> notices;
    bool finished = false;
    qint64 elapsed_ms = 0;
};

// Runs one UpdateCheck against url with the given current version and captures both callbacks into
// r. The check is destroyed at the end of the function, so the callbacks never outlive r.
CheckResult run_check(const QString& url, const QString& current = QStringLiteral("0.9.7")) {
    CheckResult r;
    UpdateCheck::Options options;
    options.url = url;
    options.current_version = current;
    options.log = [&r](const std::string& line) { r.log.push_back(line); };
    options.print = [&r](const std::string& line) { r.printed.push_back(line); };
    UpdateCheck check(options);
    QSignalSpy available(&check, &UpdateCheck::update_available);
    QSignalSpy finished(&check, &UpdateCheck::finished);
    QElapsedTimer timer;
    timer.start();
    check.start();
    // Generous: the check gives up by itself after 3 s.
    r.finished = finished.count() > 0 || finished.wait(8000);
    r.elapsed_ms = timer.elapsed();
    QTest::qWait(20);  // a notice queued just before the end still arrives
    // Each entry holds one emission's arguments: [0] the version string, [1] a map that carries
    // the message.
    r.notices = available;
    return r;
}

struct VersionCase {
    const char* name;
    const char* latest;
    bool announced;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class UpdateCheckVersions : public ::testing::TestWithParam<VersionCase> {};

// Each served version is compared with the current 0.9.7. A good answer writes no log line, and
// the announcement carries both the version and the message.
TEST_P(UpdateCheckVersions, OnlyANumericallyNewerVersionIsAnnounced) {
    UpdateServers servers;
    const VersionCase& c = GetParam();
    const CheckResult r = run_check(servers.http(std::string("/v/") + c.latest));
    ASSERT_TRUE(r.finished);
    EXPECT_TRUE(r.log.empty()) << r.log.front();
    ASSERT_EQ(r.notices.size(), c.announced ? 1 : 0);
    if (c.announced) {
        EXPECT_EQ(r.notices[0][0].toString(), QString::fromLatin1(c.latest));
        EXPECT_EQ(r.notices[0][1].toMap().value(QStringLiteral("message")).toString(), QStringLiteral("Beter"));
    }
    // The reply and its version are written out for the log.
    ASSERT_EQ(r.printed.size(), 2u);
    // The second printed line is the version exactly as the server sent it.
    EXPECT_EQ(r.printed[1], c.latest);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateCheckVersions,
    ::testing::Values(VersionCase{"NumericNotTextual", "0.9.10", true}, VersionCase{"Same", "0.9.7", false},
                      VersionCase{"Older", "0.9.6", false}, VersionCase{"LongerIsNewer", "0.9.7.1", true},
                      VersionCase{"Major", "1.0", true}, VersionCase{"LeadingV", "v1.0", false},
                      VersionCase{"Suffix", "1.0-beta", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateCheckRule, VersionNumbers) {
    // As these checks show, version_numbers yields {0} for any string that is not dot-separated
    // numbers. A trailing .0 counts as newer, and a shorter prefix counts as older.
    EXPECT_EQ(version_numbers(QStringLiteral("0.9.10")), (std::vector<long long>{0, 9, 10}));
    EXPECT_EQ(version_numbers(QStringLiteral("1.0-beta")), (std::vector<long long>{0}));
    EXPECT_EQ(version_numbers(QStringLiteral("1..2")), (std::vector<long long>{0}));
    EXPECT_TRUE(is_newer_version(QStringLiteral("0.9.7.0"), QStringLiteral("0.9.7")));
    EXPECT_FALSE(is_newer_version(QStringLiteral("0.9"), QStringLiteral("0.9.7")));
}

struct FailureCase {
    const char* name;
    std::string path;      // on the plain server; "https:" prefix: the HTTPS one; "" : no endpoint
    const char* log_part;  // nullptr: ends without a log line
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class UpdateCheckFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(UpdateCheckFailures, EndInOneLogLineAndNoNotice) {
    UpdateServers servers;
    const FailureCase& c = GetParam();
    QString url;
    // The https: prefix (6 characters) is stripped and the rest is used on the HTTPS server.
    // closed-port means port 1 on loopback. An empty path leaves url empty, which is the
    // no-endpoint case.
    if (c.path.rfind("https:", 0) == 0)
        url = servers.https(c.path.substr(6));
    else if (c.path == "closed-port")
        url = QStringLiteral("http://127.0.0.1:1/latest.php");
    else if (!c.path.empty())
        url = servers.http(c.path);
    const CheckResult r = run_check(url);
    ASSERT_TRUE(r.finished) << "the check did not end";
    // 5000 ms is a bound above the check's own 3000 ms time-out, so a hang shows up as a failure
    // here.
    EXPECT_LT(r.elapsed_ms, 5000) << "the check outlived its time-out";
    EXPECT_TRUE(r.notices.isEmpty());
    // A null log_part marks answers that are accepted but announce nothing; they must leave no log
    // line at all.
    if (!c.log_part) {
        EXPECT_TRUE(r.log.empty()) << r.log.front();
        return;
    }
    ASSERT_EQ(r.log.size(), 1u);
    // Every error line must start with this prefix. Cases whose log_part is the prefix itself only
    // check that exactly one error line came.
    EXPECT_EQ(r.log[0].rfind("VersionCheck error: ", 0), 0u) << r.log[0];
    EXPECT_NE(r.log[0].find(c.log_part), std::string::npos) << r.log[0];
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UpdateCheckFailures,
    ::testing::Values(FailureCase{"NoEndpointConfigured", "", "no update endpoint configured"},
                      FailureCase{"NothingListening", "closed-port", "VersionCheck error: "},
                      FailureCase{"AnswerAfterFourSeconds", "/slow", "no answer within 3000 ms"},
                      FailureCase{"NoContent", "/empty", nullptr},
                      FailureCase{"NoVersionInTheAnswer", "/no-version", nullptr},
                      FailureCase{"NotJson", "/garbage", "not JSON"},
                      FailureCase{"JsonArray", "/array", "not a JSON object"},
                      FailureCase{"ServerError", "/broken", "HTTP 500"},
                      FailureCase{"HundredMegabytes", "/huge", "larger than"},
                      FailureCase{"RedirectLoop", "/loop", "VersionCheck error: "},
                      FailureCase{"NeverCloses", "/never", "no answer within 3000 ms"},
                      FailureCase{"UntrustedCertificate", "https:/v/9.9", "VersionCheck error: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateCheckLimits, AHugeAnswerIsCutOffEarly) {
    UpdateServers servers;
    const CheckResult r = run_check(servers.http("/huge"));
    ASSERT_TRUE(r.finished);
    // The check reads at most its cap; the sender is stopped long before
    // its 100 MB (socket buffers hold a few megabytes at most).
    QTest::qWait(200);
    // The bound is 16 MiB (16 << 20 bytes), far under the 100 MiB offered; any more would mean the
    // sender was never stopped.
    EXPECT_LT(servers.huge_sent(), std::size_t{16} << 20);
}

// Destroying a check while its request is still open must return quickly. The timer measures only
// the leaving of the block, where check is destroyed, against 1000 ms, while the /never server
// would hold the connection for 60 s.
TEST(UpdateCheckLimits, EndingTheProgramDoesNotWaitForTheEndpoint) {
    UpdateServers servers;
    QElapsedTimer timer;
    {
        UpdateCheck::Options options;
        options.url = servers.http("/never");
        options.current_version = QStringLiteral("0.9.7");
        options.log = [](const std::string&) {};
        options.print = [](const std::string&) {};
        UpdateCheck check(options);
        check.start();
        QTest::qWait(300);  // the request is under way
        timer.start();
    }
    EXPECT_LT(timer.elapsed(), 1000);
}

using MainWindowUpdate = test::WindowTest;

TEST_F(MainWindowUpdate, NoticeAndDetailsForANewerVersion) {
    UpdateServers servers;
    // update_url is set before make_window so that the window's check goes to the local server.
    update_url = servers.http("/v/0.9.8");
    MainWindow& w = make_window();
    w.show();
    EXPECT_EQ(w.lbl_update->text(), QStringLiteral(" "));
    EXPECT_FALSE(w.btn_update->isVisible());
    // Before any answer has come, a click shows no dialog.
    w.btn_update->click();  // nothing kept yet: nothing shown
    EXPECT_TRUE(dialogs->shown.empty());

    ASSERT_TRUE(test::wait_until([&] { return w.btn_update->isVisible(); }, 5000));
    EXPECT_EQ(w.lbl_update->text(), QStringLiteral("New version 0.9.8 available"));
    w.btn_update->click();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, "about");
    EXPECT_EQ(dialogs->shown[0].title, QStringLiteral("Tolvo update available"));
    // The dialog puts a v before the version and the server's message between line breaks,
    // followed by a download link.
    EXPECT_TRUE(dialogs->shown[0].text.startsWith(
        QStringLiteral("<b>Tolvo</b> version v0.9.8 is available<br><br>Beter<br><br>Download: <a href=")))
        << dialogs->shown[0].text.toStdString();
}

}  // namespace
}  // namespace tolvo
