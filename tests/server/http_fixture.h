#pragma once
// The real lyrics server on a free loopback port, with a fake window, a
// control token and the HTTP library's client.

#include <gtest/gtest.h>
#include <httplib.h>

#include <QCoreApplication>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/lyric_server.h"
#include "tests/server/fake_host.h"

namespace tolvo::test {

class ServerHttpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "server_test";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
    }

    void SetUp() override { start_server(&host); }
    void TearDown() override { server->stop(); }

    void start_server(LyricServerHost* window) {
        if (server) server->stop();
        server = std::make_unique<LyricServer>("127.0.0.1", 0, [this] { return token(); });
        server->set_log([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            log_lines_.push_back(line);
        });
        server->start(window);
        ASSERT_TRUE(server->is_serving());
        client = std::make_unique<httplib::Client>("127.0.0.1", server->bound_port());
        client->set_read_timeout(10, 0);
    }

    std::string token() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return token_;
    }
    void set_token(std::string t) {
        std::lock_guard<std::mutex> lock(mutex_);
        token_ = std::move(t);
    }
    std::vector<std::string> log_lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return log_lines_;
    }

    // Runs the actions the server posted to the GUI thread and returns what
    // they did. The server posts before it answers, so after an answer has
    // arrived everything it posted is already queued.
    std::vector<std::string> run_posted() {
        QCoreApplication::sendPostedEvents();
        std::vector<std::string> done;
        done.swap(host.actions);
        return done;
    }

    httplib::Result get(const std::string& target) { return client->Get(target.c_str()); }

    FakeHost host;
    std::unique_ptr<LyricServer> server;
    std::unique_ptr<httplib::Client> client;

private:
    mutable std::mutex mutex_;
    std::string token_ = "s3cret";
    std::vector<std::string> log_lines_;
};

}  // namespace tolvo::test
