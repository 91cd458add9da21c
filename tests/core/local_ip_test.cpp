#include "core/local_ip.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvo {
namespace {

bool is_dotted_quad(const std::string& text) {
    in_addr addr{};
    return inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

TEST(LocalIp, AlwaysADottedQuad) {
    const std::string ip = get_local_ip();
    EXPECT_TRUE(is_dotted_quad(ip)) << ip;
    EXPECT_NE(ip, "0.0.0.0");
}

TEST(LocalIp, BadProbeFallsBackToLoopback) {
    EXPECT_EQ(get_local_ip_via("not an address"), "127.0.0.1");
    EXPECT_EQ(get_local_ip_via(nullptr), "127.0.0.1");
}

// A fresh network namespace has no interface up and no route: the situation
// of a laptop with networking switched off.
TEST(LocalIp, NoNetworkGivesLoopback) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (unshare(CLONE_NEWNET) != 0) _exit(77);
        _exit(get_local_ip() == "127.0.0.1" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no permission for a private network namespace";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tolvo
