/*
 * Tests the hand-over step, in which a program is started and must write "ok" on the descriptor
 * named by `--confirm-fd` to count as having taken over. StartConfirmed returns a confirmed flag
 * and a reason text, and the test checks both for every kind of outcome. HandOverToUpdater starts
 * the `update` program in the application folder and runs the client's end hooks only once that
 * program confirms.
 */
#include "service/HandOver.h"
#include "ServiceHarness.h"
#include "TempAppDir.h"
#include "common/Global.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kavo {
namespace {

using namespace std::chrono_literals;

// Writes a `/bin/sh` script with the given body into the temporary folder and sets its mode, which
// is executable (0755) unless a case asks otherwise. It returns the script's full path.
std::string script(const test::TempAppDir& dir, const std::string& name, const std::string& body,
                   fs::perms mode = static_cast<fs::perms>(0755)) {
    test::WriteFileBytes(dir.file(name), "#!/bin/sh\n" + body + "\n");
    fs::permissions(dir.file(name), mode);
    return dir.file(name);
}

// Only the first case writes "ok". A missing file and a non-executable one report the system error
// text. An early exit reports its code, and an answer other than "ok" is reported the same way,
// with code 0. A program that outlives the 500 ms limit without writing reports "it did not
// answer".
TEST(StartConfirmed, OnlyAProgramThatSaysSoHasTakenOver) {
    test::TempAppDir dir;
    struct Case {
        std::string program;
        bool confirmed;
        std::string why;
    } cases[] = {
        {script(dir, "confirms", "echo ok >&3; sleep 0"), true, ""},
        {dir.file("missing"), false, "No such file or directory"},
        {script(dir, "plain", "echo ok >&3", static_cast<fs::perms>(0644)), false, "Permission denied"},
        {script(dir, "fails", "exit 7"), false, "it ended with code 7"},
        {script(dir, "refuses", "echo no >&3; exit 0"), false, "it ended with code 0"},
        {script(dir, "silent", "exec sleep 120"), false, "it did not answer"},
    };
    for (const auto& c : cases) {
        const auto started = StartConfirmed(c.program, {"--confirm-fd", "3"}, 500ms);
        EXPECT_EQ(started.confirmed, c.confirmed) << c.program;
        EXPECT_EQ(started.why, c.why) << c.program;
    }
}

TEST(HandOverToUpdater, WithoutARunningUpdaterTheClientStays) {
    test::TempAppDir dir;
    test::EnsureServiceApplication();
    int ended = 0;
    // Both hooks bump the same counter, so `ended == 2` later shows that both ran, and 0 shows
    // that neither did.
    HandOverHooks hooks{[&] { ++ended; }, [&] { ++ended; }, 500ms};
    auto started = HandOverToUpdater(hooks);
    EXPECT_FALSE(started.confirmed);
    EXPECT_EQ(started.why, "No such file or directory");
    // `uplog.txt` receives the client's executable name followed by CRLF even when the updater
    // cannot be started.
    EXPECT_EQ(test::ReadFileBytes(dir.file("uplog.txt")), GetAppExeName() + "\r\n");
    // One that starts but ends without a word.
    script(dir, "update", "exit 1");
    started = HandOverToUpdater(hooks);
    EXPECT_FALSE(started.confirmed);
    EXPECT_EQ(ended, 0);
    // One that confirms: the client ends, through the hooks.
    script(dir, "update",
           "[ \"$*\" = \"--handover " + std::to_string(getpid()) + " --confirm-fd 3\" ] && echo ok >&3");
    started = HandOverToUpdater(hooks);
    EXPECT_TRUE(started.confirmed) << started.why;
    EXPECT_EQ(ended, 2);
}

} // namespace
} // namespace kavo
