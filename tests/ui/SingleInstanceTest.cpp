/*
 * Checks that a SingleInstance name admits one claimant at a time. A second Claim() on the same
 * name fails and makes the first copy emit frontRequested. A socket file left with no listener is
 * taken over, and the name is free again once the claiming object is destroyed. The tests use a
 * path inside their own QTemporaryDir, except the last, which goes through WindowHarness and the
 * default name. Second claims run on another thread, because the first copy only answers while
 * this thread processes events.
 */
#include "UiHarness.h"

#include "ui/SingleInstance.h"

#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

namespace kavo::test {
namespace {

// Claims `name` the way a second launch does, on its own thread, while this thread keeps the first
// copy's events flowing; the result of Claim().
bool ClaimFromAnotherCopy(const QString& name) {
    // Starts at -1 so that PumpUntil can tell "not finished yet" from the 0 or 1 the other thread
    // stores.
    std::atomic<int> result{-1};
    std::thread second([&] {
        SingleInstance other(name);
        result = other.Claim() ? 1 : 0;
    });
    // The first copy lives on this thread, so without pumping events here it could not answer the
    // other thread's Claim().
    PumpUntil([&] { return result >= 0; }, std::chrono::seconds(20));
    // Joined even after a timeout, so a Claim() that never returns would hang here rather than
    // leave a running thread.
    second.join();
    return result == 1;
}

// What a copy that was killed leaves behind: a socket file that nobody listens on.
void LeaveDeadSocket(const QString& name) {
    // Binding without listen() creates the socket file, and closing the descriptor leaves that
    // file behind with nothing accepting on it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name);
    // The address was zero-initialised, so the bytes after the copied path stay zero and end the
    // name.
    std::memcpy(address.sun_path, path.constData(), path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(name));
}

TEST(SingleInstance, SecondCopyBringsTheFirstToTheFrontAndEndsWithoutTouchingItsSocket) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("front"));
    SingleInstance first(name);
    int fronts = 0;
    QObject::connect(&first, &SingleInstance::frontRequested, [&] { ++fronts; });
    ASSERT_TRUE(first.Claim());
    ASSERT_TRUE(first.Listening());

    // The first copy is still serving after answering once, so the second attempt is also refused
    // and counted.
    EXPECT_FALSE(ClaimFromAnotherCopy(name));
    EXPECT_EQ(fronts, 1);
    EXPECT_FALSE(ClaimFromAnotherCopy(name)) << "the first copy still answers";
    EXPECT_EQ(fronts, 2);
    EXPECT_TRUE(first.Listening());
}

TEST(SingleInstance, SocketLeftByADeadCopyIsTakenOver) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("front"));
    LeaveDeadSocket(name);
    SingleInstance copy(name);
    int fronts = 0;
    QObject::connect(&copy, &SingleInstance::frontRequested, [&] { ++fronts; });
    ASSERT_TRUE(copy.Claim());
    EXPECT_TRUE(copy.Listening());
    EXPECT_FALSE(ClaimFromAnotherCopy(name));
    EXPECT_EQ(fronts, 1);
}

TEST(SingleInstance, TheNameIsFreeAgainOnceTheCopyHasEnded) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("front"));
    {
        SingleInstance first(name);
        ASSERT_TRUE(first.Claim());
    }
    SingleInstance next(name);
    EXPECT_TRUE(next.Claim());
    EXPECT_TRUE(next.Listening());
}

TEST(SingleInstance, SecondLaunchBringsTheHiddenWindowBack) {
    WindowHarness h;
    h.window->hide();
    // WindowHarness already claimed the default name, so this claim fails and the front request
    // reaches the hidden window.
    EXPECT_FALSE(ClaimFromAnotherCopy(SingleInstance::DefaultServerName()));
    EXPECT_TRUE(PumpUntil([&] { return h.window->isVisible(); }));
}

} // namespace
} // namespace kavo::test
