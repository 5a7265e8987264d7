// The card: aborting on deletion, the target, refusing to start without hosts, the contact-page log.
#include "CardHarness.h"

#include "common/Encoding.h"
#include "common/Global.h"
#include "common/Settings.h"
#include "common/UserInterface.h"
#include "store/RunLock.h"

#include <gtest/gtest.h>

#include <QObject>

#include <filesystem>
#include <set>

using namespace kavo;
using namespace kavo::test;
using namespace std::chrono_literals;

namespace {

// Company 100000 is read before the hold on company 100001's contact page, so the expected state
// after the drop is exactly one stored company, a count of 1 and lastpage 0, because the listing
// page was never finished.
TEST(Card, AbortEndsAStalledTransferQuicklyAndStoresNothingOfIt) {
    CardHarness h;
    h.market.SetPageCount(1);
    int id = h.AddTask("五金");
    TaskCard& card = h.Card(id);
    h.market.HoldPath("/member/100001.html");
    card.StartWork();
    // Waiting for the held request guarantees the drop happens while a transfer is under way
    // rather than between companies.
    ASSERT_TRUE(PumpUntil([&] { return h.market.Held(); }));
    auto start = std::chrono::steady_clock::now();
    h.DropCard(id); // what deleting the card or leaving the program does
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    // The fixture is released only after the card is gone, so whatever the held request returns
    // has no card left to store it.
    h.market.Release();
    auto stored = h.Stored(id);
    EXPECT_EQ(stored->getcount, 1);
    EXPECT_EQ(stored->lastpage, 0);
    EXPECT_EQ(h.Records(id).size(), 1u);
}

TEST(Card, TargetStopsTheWorkerAndAFinishedTaskDoesNotStartAgain) {
    CardHarness h;
    h.market.SetPageCount(1);
    int id = h.AddTask("五金");
    TaskCard& card = h.Card(id);
    // A target of 5 ends the run early. The card and the stored task both show 5, and
    // LastRunExhausted stays false because the listing still had companies.
    card.iMaxCount = 5;
    ASSERT_TRUE(h.RunToEnd(card));
    EXPECT_EQ(card.TaskInfo()->getcount, 5);
    EXPECT_EQ(h.Stored(id)->getcount, 5);
    EXPECT_FALSE(card.LastRunExhausted());

    // Notices are captured through an installed UserInterface. ResetUserInterface follows the call
    // under test so that later code does not write into this test's locals.
    std::vector<std::pair<std::string, int>> notices;
    UserInterface ui;
    ui.showNotice = [&](const std::string& text, int ms) { notices.emplace_back(text, ms); };
    InstallUserInterface(ui);
    // Starting a task whose count has already met its target is refused with exactly one notice
    // lasting 1000 ms, and no worker is made.
    EXPECT_EQ(card.StartWork(), TaskCard::StartResult::TargetReached);
    ResetUserInterface();
    EXPECT_FALSE(card.HasWorker());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], std::make_pair(std::string("任务已完成！"), 1000));
}

TEST(Card, RefusesToStartWithoutTheMarketplaceAddresses) {
    CardHarness h;
    int id = h.AddTask("五金");
    // The mobile hosts setting is cleared after the task is added and before the card exists, so
    // the refusal comes from StartWork itself.
    WriteSetting(setting::HostsMobile, "");
    TaskCard& card = h.Card(id);
    std::string shown;
    UserInterface ui;
    ui.showMsg = [&](const std::string& text, const std::string&, int) {
        shown = text;
        return 1;
    };
    InstallUserInterface(ui);
    EXPECT_EQ(card.StartWork(), TaskCard::StartResult::MissingSetting);
    ResetUserInterface();
    // The message names the missing key. LastRefusal keeps the same text, and no request reaches
    // the fixture.
    EXPECT_NE(shown.find("[hosts] mobile"), std::string::npos);
    EXPECT_EQ(card.LastRefusal(), shown);
    EXPECT_FALSE(card.HasWorker());
    EXPECT_TRUE(h.market.Requests().empty());
}

TEST(Card, ContactPagesAreLoggedWholeAndTheLogIsRotated) {
    CardHarness h;
    h.market.SetPageCount(1);
    // Logging and the rotation size are globals, so both are set back right after the run;
    // otherwise later tests would log or rotate at 3000 bytes.
    LogEnabled = true;
    SetLogRotateBytesForTesting(3000);
    int id = h.AddTask("五金");
    ASSERT_TRUE(h.RunToEnd(h.Card(id)));
    LogEnabled = false;
    SetLogRotateBytesForTesting(kLogRotateBytes);
    // Rotation keeps a current file and one older file, each at most 3000 bytes. The contact-page
    // markup is searched in both together, after converting them from GB18030.
    const std::string current = ReadFileBytes(h.dir.file("logs.txt"));
    const std::string old = ReadFileBytes(h.dir.file("logs.1.txt"));
    EXPECT_FALSE(old.empty());
    EXPECT_LE(current.size(), 3000u);
    EXPECT_LE(old.size(), 3000u);
    EXPECT_NE(FromGb18030(current + old).find("class=\"contact-name\""), std::string::npos);
}

TEST(Card, ASecondRunOfATaskIsRefusedAndWithoutTheLockEachCompanyIsStillStoredOnce) {
    CardHarness h;
    h.market.SetPageCount(1);
    int id = h.AddTask("五金");
    TaskCard& first = h.Card(id);
    TaskCard& second = h.Card(id); // a second window on the same task
    // Holding company 100002's contact page keeps the first card busy, and its run lock held,
    // while the second card tries to start.
    h.market.HoldPath("/www.fixture/100002.html");
    ASSERT_EQ(first.StartWork(), TaskCard::StartResult::Started);
    ASSERT_TRUE(PumpUntil([&] { return h.market.Held(); }));

    std::string shown;
    UserInterface ui;
    ui.showMsg = [&](const std::string& text, const std::string&, int) {
        shown = text;
        return 1;
    };
    InstallUserInterface(ui);
    EXPECT_EQ(second.StartWork(), TaskCard::StartResult::RunningElsewhere);
    ResetUserInterface();
    EXPECT_NE(shown.find("正在另一个窗口或 kavo-cli 中运行"), std::string::npos) << shown;
    EXPECT_EQ(second.LastRefusal(), shown);
    EXPECT_FALSE(second.HasWorker());

    // The lock removed by hand: both run over the same companies at once.
    std::filesystem::remove(TaskRunLock::LockFilePath(h.data->Path()));
    ASSERT_EQ(second.StartWork(), TaskCard::StartResult::Started);
    // Both cards are made to wait at the same held page, so both are working on the same company
    // when the fixture releases it.
    ASSERT_TRUE(PumpUntil([&] { return h.market.CountPath("/www.fixture/100002.html") == 2; }));
    h.market.Release();
    ASSERT_TRUE(PumpUntil([&] { return !first.Busy() && !second.Busy(); }, 20s));
    auto records = h.Records(id);
    std::set<std::string> names;
    for (const auto& r : records)
        names.insert(r->comname);
    // Thirty records with thirty distinct names, and stored counts that add up to 30 across both
    // cards, show that a company stored by one card is neither stored again nor counted by the
    // other.
    EXPECT_EQ(records.size(), 30u);
    EXPECT_EQ(names.size(), 30u);
    EXPECT_EQ(first.Stats().stored + second.Stats().stored, 30);

    // Both ended: the task can run again.
    EXPECT_EQ(first.StartWork(), TaskCard::StartResult::Started);
    first.StopWork();
    ASSERT_TRUE(PumpUntil([&] { return !first.Busy(); }));
}

} // namespace
