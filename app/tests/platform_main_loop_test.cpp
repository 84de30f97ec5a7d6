#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "platform/main_loop.hpp"
#include "shell/shell_headless.hpp"

namespace kroa {
namespace {

TEST(PlatformMainLoop, RunsPostedWorkInOrderOnItsThread) {
    MainLoop loop;
    std::vector<std::pair<int, int>> ran;  // (poster, sequence), touched only on the loop thread
    bool all_on_loop = true;
    loop.post([&] { ran.emplace_back(-1, 0); });  // posted before the loop runs
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i)
                loop.post([&, t, i] {
                    all_on_loop = all_on_loop && loop.on_loop_thread();
                    ran.emplace_back(t, i);
                    if (ran.size() == 2001) loop.quit(7);
                });
        });
    for (auto& p : posters) p.join();
    EXPECT_EQ(loop.run(false), 7);
    ASSERT_EQ(ran.size(), 2001u);
    EXPECT_EQ(ran.front(), std::make_pair(-1, 0));
    std::vector<int> next(4, 0);
    for (std::size_t k = 1; k < ran.size(); ++k) {
        auto [t, i] = ran[k];
        EXPECT_EQ(i, next[t]) << "poster " << t;
        next[t] = i + 1;
    }
    EXPECT_TRUE(all_on_loop);
    EXPECT_FALSE(loop.on_loop_thread()) << "the test thread ran the loop, but it has ended";
}

TEST(PlatformMainLoop, StopSignalsEndTheHeadlessShellWithZero) {
    for (int sig : {SIGTERM, SIGINT}) {
        HeadlessShell shell;
        shell.post([sig] { std::raise(sig); });
        EXPECT_EQ(shell.run(), 0) << sig;
    }
    HeadlessShell shell;
    shell.post([&] { shell.exit(3); });
    EXPECT_EQ(shell.run(), 3);
}

}  // namespace
}  // namespace kroa
