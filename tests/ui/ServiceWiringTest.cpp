/*
 * Checks how the main window handles its service servers. With none configured, it reports that
 * and keeps working. A failed or refused update closes the update window and leaves the program
 * running. Three failed configuration fetches end the program, but only after the running task has
 * stopped and kept what it stored. The last test runs local fixture servers for the service and
 * the marketplace, and rebuilds the window so it reads their addresses from the settings.
 */
#include "UiHarness.h"

#include "FixtureMarketplace.h"
#include "FixtureService.h"
#include "common/Settings.h"
#include "common/UserInterface.h"
#include "service/AutoUpdate.h"
#include "service/ServiceServers.h"
#include "service/UpDateInfo.h"
#include "ui/ClickLabel.h"
#include "ui/ProgressWindows.h"
#include "ui/QtText.h"
#include "ui/Tfmtask.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

namespace kavo::test {

TEST(ServiceWiring, WithoutServersTheWindowSaysSoAndRunsOn) {
    WindowHarness harness;
    auto* status = harness.Find<QLabel>("StatusBar1Panel0");
    // The status panel changes only after the server check has run, so the test pumps until it
    // does.
    EXPECT_TRUE(PumpUntil([&] { return S(status->text()) == kServiceNotConfigured; }));
    auto* suggestions = harness.window->findChild<QAction*>(QStringLiteral("N20"));
    ASSERT_NE(suggestions, nullptr);
    ASSERT_NE(harness.window->findChild<QAction*>(QStringLiteral("N18")), nullptr);
    ASSERT_NE(harness.window->findChild<QAction*>(QStringLiteral("N21")), nullptr);
    ForgetLastMessage();
    SetNextMsgAnswer(kAnswerOk);
    // The suggestions action gives the same not-configured message, which the preset OK answers.
    suggestions->trigger();
    EXPECT_EQ(LastMsgText(), kServiceNotConfigured);
    // Submitting a task still works without servers.
    harness.Submit("服务未配置也能搜索");
    EXPECT_GT(harness.TaskIdByName("服务未配置也能搜索"), 0);
}

// A download that fails or is refused, or an updater that does not take over: the update window goes,
// the user is told, and the program goes on.
TEST(ServiceWiring, AnUpdateThatDoesNotHappenClosesItsWindowAndSaysSo) {
    WindowHarness harness;
    struct Case {
        MsgParam status;
        std::string message;
    } cases[] = {{0, kUpdateFailedText},
                 {-1, kPackageRefusedText},
                 {5, std::string(kUpdaterNotStartedText) + "No such file or directory"}};
    // The window's update window, once the deletions it asked for are done.
    auto upWindow = [&]() -> QWidget* {
        // The update window is removed with a deferred delete, so pending deletions run before the
        // search.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return harness.window->findChild<Tfmupwin*>(QStringLiteral("fmupwin"));
    };
    for (const auto& c : cases) {
        // Status 1 opens the update window and status 2 moves its bar to the given value; the
        // case's status then has to close it.
        harness.window->OnUpdateNotify(1, 0);
        ASSERT_TRUE(upWindow());
        EXPECT_TRUE(upWindow()->isVisible());
        harness.window->OnUpdateNotify(2, 40);
        EXPECT_EQ(Child<QProgressBar>(upWindow(), "pro1")->value(), 40);
        SetNextMsgAnswer(kAnswerOk);
        harness.window->OnUpdateNotify(c.status, 0);
        EXPECT_FALSE(upWindow()) << c.status;
        EXPECT_EQ(LastMsgText(), c.message);
        // bclose stays false, so the program does not end because of the update.
        EXPECT_FALSE(harness.window->bclose);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // After all three cases no update window is left among the children.
    EXPECT_TRUE(harness.window->findChildren<Tfmupwin*>().isEmpty());
}

// After the third failed configuration fetch the program says so and ends the way 退出 does: the
// running task stops first and what it stored stays.
TEST(ServiceWiring, TheThirdFailedConfigurationEndsTheProgramOnlyAfterItsTasks) {
    WindowHarness harness;
    FixtureService service;
    service.PutCheck("s", "OK");
    // The configuration document answers with status 500, so every fetch fails.
    service.Put("/s/soft/wovt/config.txt", "<html>no such document</html>", 500);
    FixtureMarketplace market;
    market.ConfigureHosts();
    market.SetPageCount(5);
    // Five slow pages keep the task running when the third failure arrives.
    market.SetDelay(std::chrono::milliseconds(150));
    WriteSetting(setting::ServiceServers, service.base("s"));
    WriteSetting(setting::ServiceSupport, "400-800");
    // The window is rebuilt so it reads the server addresses written just above.
    harness.window.reset();
    harness.window = std::make_unique<Tfpelmmain>();
    harness.window->trayAvailable = true;
    harness.window->show();

    harness.Submit("配置失败时");
    const int id = harness.TaskIdByName("配置失败时");
    Tfmtask* card = harness.Card(id);
    ASSERT_NE(card, nullptr);
    SetNextMsgAnswer(kAnswerOk);
    auto* lblcount = Child<QLabel>(card, "lblcount");
    Click(Child<ClickLabel>(card, "imgplay"));
    // The test waits for at least one stored record so that there is something that must survive.
    ASSERT_TRUE(PumpUntil([&] { return lblcount->text().toInt() >= 1; }, std::chrono::seconds(20)));
    ASSERT_TRUE(PumpUntil([&] { return harness.window->bclose; }, std::chrono::seconds(20)));
    EXPECT_EQ(LastMsgText(), std::string(kConfigFailedText) + "400-800");
    // Exactly three fetches are made before the program ends.
    EXPECT_EQ(service.Count("/s/soft/wovt/config.txt"), 3u);
    EXPECT_FALSE(card->Logic()->Busy()) << "the worker ended before the program did";
    const size_t requests = market.Requests().size();
    PumpFor(std::chrono::milliseconds(400));
    // No marketplace requests follow during 400 ms, which shows the task has stopped.
    EXPECT_EQ(market.Requests().size(), requests);
    const int stored = lblcount->text().toInt();
    EXPECT_GE(stored, 1);
    // The count saved for the task equals what its card showed, so nothing stored was lost.
    EXPECT_EQ(harness.window->Tasks().LoadTask(id).at(0)->getcount, stored);
}

} // namespace kavo::test
