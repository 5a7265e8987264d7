/*
 * Drives one task card through runs against a fixture marketplace: a run that ends when results
 * run out, pause, continue and stop, deleting or exiting while a worker runs, and a run with an
 * owed company followed by a network error. The CardRun fixture points the hosts at the
 * marketplace, sets two pages of five companies, submits the search 灯具 and keeps its task id and
 * card, so every test starts from one idle card. Tests that need more pages or slower replies
 * change the marketplace before they press start. Count, Status and Icon read the card's child
 * widgets by object name, and the tests pump the event loop until the count or status text shows
 * the state they wait for.
 */
#include "UiHarness.h"

#include "FixtureMarketplace.h"
#include "common/Settings.h"
#include "common/UserInterface.h"
#include "ui/ClickLabel.h"
#include "ui/HistoryPanel.h"
#include "ui/RecordListPanel.h"
#include "ui/Tfmtask.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kavo::test {
namespace {

using std::chrono::milliseconds;

struct CardRun : ::testing::Test {
    // Two pages of five companies give the ten records the first test counts; the card is looked
    // up by the id found through the task's name.
    CardRun() {
        market.ConfigureHosts();
        market.SetPageCount(2);
        market.SetCompaniesPerPage(5);
        h.Submit("灯具");
        id = h.TaskIdByName("灯具");
        card = h.Card(id);
    }
    // toInt yields 0 for an empty or non-numeric label, so a card that has shown nothing yet reads
    // as 0.
    int Count() const { return Child<QLabel>(card, "lblcount")->text().toInt(); }
    QString Status() const { return Child<QLabel>(card, "lblcon")->text(); }
    ClickLabel* Icon(const char* name) const { return Child<ClickLabel>(card, name); }

    WindowHarness h;
    FixtureMarketplace market;
    int id = 0;
    Tfmtask* card = nullptr;
};

// Once the marketplace has no more results the run ends: 2 pages × 5 companies = 10 records, all
// on one page of the record list (总页数：1/1) and stored as the task's getcount.
TEST_F(CardRun, StartedTaskShowsLiveRowsAndEndsWhenResultsRunOut) {
    Click(Icon("imgplay"));
    EXPECT_TRUE(card->BSelected) << "the start icon selects its card";
    EXPECT_TRUE(Icon("imgstop")->isVisibleTo(card));
    EXPECT_FALSE(Icon("imgplay")->isVisibleTo(card));
    // The status text is the end signal; 30 s leaves room for every request of both pages.
    ASSERT_TRUE(PumpUntil([&] { return Status() == QStringLiteral("采集已结束"); }, milliseconds(30000)));
    EXPECT_EQ(Count(), 10);
    EXPECT_EQ(h.ListedRows(), 10);
    EXPECT_EQ(h.Find<QLabel>("rzlblcount")->text(), QStringLiteral("总页数：1/1"));
    EXPECT_TRUE(Icon("imgplay")->isVisibleTo(card));
    EXPECT_EQ(h.window->Tasks().LoadTask(id).at(0)->getcount, 10);
}

TEST_F(CardRun, PauseContinueAndStop) {
    // Enough companies that the ones in flight when 结束 is pressed cannot be the last of them.
    market.SetPageCount(6);
    market.SetDelay(milliseconds(40));
    auto* lblname = Child<QLabel>(card, "lblname");
    auto* btnpause = h.Find<QPushButton>("btnpause");
    Click(lblname);
    Click(h.Find<QPushButton>("btnstart"));
    ASSERT_TRUE(PumpUntil([&] { return Count() >= 1; }, milliseconds(20000)));

    Click(btnpause);
    EXPECT_EQ(btnpause->text(), QStringLiteral("继续"));
    EXPECT_EQ(lblname->text(), QStringLiteral("灯具(暂停中)"));
    PumpFor(milliseconds(400)); // a request already under way may still finish
    // The count is sampled only after the first 400 ms, so a request that was under way is not
    // taken for a run going on; the second 400 ms must add nothing.
    const int paused = Count();
    PumpFor(milliseconds(400));
    EXPECT_EQ(Count(), paused);

    Click(btnpause);
    EXPECT_EQ(lblname->text(), QStringLiteral("灯具"));
    ASSERT_TRUE(PumpUntil([&] { return Count() > paused; }, milliseconds(20000)));

    // SpeedButton3 is the stop command; the stopping text appears at once, before the worker has
    // ended, and only then does the status turn to 采集已结束.
    Click(h.Find<QPushButton>("SpeedButton3"));
    EXPECT_EQ(Status(), QStringLiteral("正在停止采集，请稍后..."));
    EXPECT_TRUE(PumpUntil([&] { return Status() == QStringLiteral("采集已结束"); }, milliseconds(20000)));
    EXPECT_LT(Count(), 30);
}

// The deletion is confirmed through the queued answer; the card disappears at once, and after 300
// ms of pumping neither the task nor any of its records is stored, so no late result is written
// for a deleted task.
TEST_F(CardRun, DeletingARunningCardStopsItsWorkerFirst) {
    market.SetDelay(milliseconds(40));
    Click(Icon("imgplay"));
    ASSERT_TRUE(PumpUntil([&] { return Count() >= 1; }, milliseconds(20000)));
    SetNextMsgAnswer(kAnswerOk);
    Click(h.Find<QPushButton>("btnDelte"));
    EXPECT_EQ(h.Card(id), nullptr);
    PumpFor(milliseconds(300));
    EXPECT_TRUE(h.window->Tasks().LoadTask(id).empty());
    int total = -1;
    h.window->Tasks().GetDeail(id, 1, total);
    EXPECT_EQ(total, 0) << "no record of the deleted task arrives after it was deleted";
}

TEST_F(CardRun, ExitStopsRunningWorkersWithinSeconds) {
    market.SetDelay(milliseconds(200));
    Click(Icon("imgplay"));
    // Waits only until the card has a worker, not for any record, so the exit meets a run in
    // progress.
    ASSERT_TRUE(PumpUntil([&] { return card->HasWorker(); }));
    SetNextMsgAnswer(kAnswerOk);
    const auto before = std::chrono::steady_clock::now();
    h.window->AskExit();
    // With 200 ms per reply, AskExit must still return within 5 s; afterwards the request count
    // stays put for 600 ms and the card's logic is no longer busy.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    const size_t requests = market.Requests().size();
    PumpFor(milliseconds(600));
    EXPECT_EQ(market.Requests().size(), requests) << "the worker has ended before exit went on";
    EXPECT_FALSE(card->Logic()->Busy());
}

TEST_F(CardRun, WhatIsOwedAndANetworkErrorAreInSightWithTheirCounts) {
    // One retry and a single 500 answer for the company at Rid(0, 2) leave that company owed: 9 of
    // the 10 listed are saved and 1 waits, as the status and tooltip lines show.
    WriteSetting(setting::NetworkRetries, "1");
    market.FailAttempts("/winport/company/" + FixtureMarketplace::Rid(0, 2) + ".html",
                        {FixtureFault::Status500});
    Click(Icon("imgplay"));
    ASSERT_TRUE(PumpUntil([&] { return Status() == QStringLiteral("采集已结束（1 家待重试）"); },
                          milliseconds(30000)));
    const QString tip = card->toolTip();
    for (const char* part : {"已采集 9 条", "列出 10，新增 9，已存在 0，无法保存 0，待重试 1，请求失败 1 次",
                             "待重试名单：1 家"})
        EXPECT_TRUE(tip.contains(QString::fromUtf8(part))) << tip.toStdString();

    // Port 1 on the local machine refuses the search, so the second run ends in 网络错误 and the
    // tooltip names the failed search address; the count 10 is the earlier 9 plus the owed
    // company.
    WriteSetting(setting::HostsDesktop, "http://127.0.0.1:1");
    Click(Icon("imgplay"));
    ASSERT_TRUE(PumpUntil([&] { return Status() == QStringLiteral("网络错误"); }, milliseconds(30000)));
    EXPECT_TRUE(card->toolTip().contains(QStringLiteral("网络错误：")));
    EXPECT_TRUE(card->toolTip().contains(QStringLiteral("http://127.0.0.1:1/gongsi/offer_search.html")));
    EXPECT_TRUE(card->toolTip().contains(QStringLiteral("已采集 10 条"))); // the owed company came first
    EXPECT_TRUE(Icon("imgplay")->isVisibleTo(card));
}

} // namespace
} // namespace kavo::test
