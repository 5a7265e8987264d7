/*
 * Tests the main window through a WindowHarness: searches that become task cards, the province and
 * city lists, selecting a card and paging its records, fax display, commands with no selected
 * card, deleting with and without a database failure, unreadable tasks, the title, closing and
 * exit, the first-start launcher, another program waking the window, and the card pop-up menu.
 * Cards are read in the history panel's order by their name labels. Database failures are forced
 * with SQL run on the window's own connection, and messages are answered with SetNextMsgAnswer or
 * OnNextDialog.
 */
#include "UiHarness.h"

#include "common/Global.h"
#include "common/UserInterface.h"
#include "extras/DesktopShortcut.h"
#include "ui/ClickLabel.h"
#include "ui/HistoryPanel.h"
#include "ui/RecordListPanel.h"
#include "ui/SearchPanel.h"
#include "ui/Tfmtask.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLocalSocket>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace kavo::test {
namespace {

// Returns the names in the order the history panel holds its cards, newest first.
std::vector<std::string> CardNamesInStackOrder(const WindowHarness& h) {
    std::vector<std::string> names;
    for (Tfmtask* card : h.History()->Cards())
        names.push_back(Child<QLabel>(card, "lblname")->text().toStdString());
    return names;
}

TEST(MainWindow, SubmittedSearchesBecomeOneCardEachNewestFirst) {
    WindowHarness h;
    // Submit trims the search, so the later 灯具 counts as a repeat; the history tab becomes
    // current.
    h.Submit("  灯具 ");
    h.Submit("五金,工具");
    EXPECT_EQ(h.Find<QTabWidget>("PageControl1")->currentWidget(), h.History());
    EXPECT_EQ(CardNamesInStackOrder(h), (std::vector<std::string>{"五金,工具", "灯具"}));

    ForgetLastMessage();
    h.Submit("灯具");
    EXPECT_EQ(CardNamesInStackOrder(h), (std::vector<std::string>{"五金,工具", "灯具"}));
    EXPECT_EQ(LastMsgText(), "(none)") << "a repeated name is refused without a message";
    // LoadTask(0) returns both tasks, so the repeat stored nothing.
    EXPECT_EQ(h.window->Tasks().LoadTask(0).size(), 2u);
}

TEST(MainWindow, ProvinceChoiceReloadsCitiesAndNamesAnEmptySearch) {
    WindowHarness h;
    auto* cbopy = h.Find<QComboBox>("cbopy");
    auto* CboCity = h.Find<QComboBox>("CboCity");
    auto* CboJy = h.Find<QComboBox>("CboJy");
    ASSERT_GT(cbopy->count(), 1);
    EXPECT_EQ(CboCity->count(), 1);
    for (QComboBox* list : {cbopy, CboCity, CboJy, h.Find<QComboBox>("CboYg"), h.Find<QComboBox>("CboYear")})
        EXPECT_EQ(list->currentText(), QStringLiteral("不限"));

    // Province index 1 fills the city list beyond 不限 and leaves it on entry 0.
    cbopy->setCurrentIndex(1);
    EXPECT_GT(CboCity->count(), 1);
    EXPECT_EQ(CboCity->currentIndex(), 0);
    const std::string province = cbopy->currentText().toStdString();

    CboJy->setCurrentIndex(CboJy->count() - 1);
    // An empty search is named <province>-公司; the last business type entry is stored as biztype 8.
    h.Submit("");
    const int id = h.TaskIdByName(province + "-公司");
    ASSERT_GT(id, 0);
    EXPECT_EQ(h.window->Tasks().LoadTask(id).at(0)->GetParam.biztype, "8");
}

TEST(MainWindow, SelectingACardListsItsRecordsAndPagesThroughThem) {
    WindowHarness h;
    h.Submit("甲");
    h.Submit("乙");
    const int a = h.TaskIdByName("甲"), b = h.TaskIdByName("乙");
    h.StoreRecords(a, 29);
    h.StoreRecord(b, "乙公司", "123456");
    auto* rzlblcount = h.Find<QLabel>("rzlblcount");
    auto* rzlblfirst = h.Find<ClickLabel>("rzlblfirst");
    auto* rzlblbefore = h.Find<ClickLabel>("rzlblbefore");
    auto* rzlblnext = h.Find<ClickLabel>("rzlblnext");
    auto* rzlblend = h.Find<ClickLabel>("rzlblend");
    EXPECT_EQ(rzlblcount->text(), QStringLiteral("总页数"));
    EXPECT_FALSE(rzlblnext->isEnabled());

    Click(Child<QLabel>(h.Card(a), "lblname"));
    EXPECT_TRUE(h.Card(a)->BSelected);
    EXPECT_FALSE(h.Card(b)->BSelected);
    EXPECT_EQ(Child<QLabel>(h.Card(a), "lblcount")->text(), QStringLiteral("29"));
    // 29 records at 28 per page give two pages: 28 rows, then 1.
    EXPECT_EQ(h.ListedRows(), 28);
    EXPECT_EQ(rzlblcount->text(), QStringLiteral("总页数：1/2"));
    EXPECT_FALSE(rzlblfirst->isEnabled());
    EXPECT_TRUE(rzlblnext->isEnabled());

    // On the last page next and end are off, first and back on.
    Click(rzlblnext);
    EXPECT_EQ(h.ListedRows(), 1);
    EXPECT_EQ(rzlblcount->text(), QStringLiteral("总页数：2/2"));
    EXPECT_TRUE(rzlblfirst->isEnabled());
    EXPECT_TRUE(rzlblbefore->isEnabled());
    EXPECT_FALSE(rzlblnext->isEnabled());
    EXPECT_FALSE(rzlblend->isEnabled());
    Click(rzlblfirst);
    EXPECT_EQ(h.ListedRows(), 28);

    // A right press selects too (the pop-up menu then acts on that card).
    QTest::mousePress(Child<QLabel>(h.Card(b), "lblcon"), Qt::RightButton);
    EXPECT_TRUE(h.Card(b)->BSelected);
    EXPECT_FALSE(h.Card(a)->BSelected);
    EXPECT_EQ(h.window->SelectedCard(), h.Card(b));
    EXPECT_EQ(h.ListedRows(), 1);
    EXPECT_EQ(rzlblcount->text(), QStringLiteral("总页数：1/1"));
}

TEST(MainWindow, ShortFaxIsHiddenInListedPagesButShownInLiveRows) {
    WindowHarness h;
    h.Submit("传真");
    const int id = h.TaskIdByName("传真");
    h.StoreRecord(id, "一号", "1111111", "123");
    Click(Child<QLabel>(h.Card(id), "lblname"));
    QTreeWidget* view = h.Find<QTreeWidget>("lvlist");
    ASSERT_EQ(view->topLevelItemCount(), 1);
    // The three-digit fax 123 is blank in column 5 when the page is listed from storage.
    EXPECT_EQ(view->topLevelItem(0)->text(5), QString());

    // A record arriving while the card is selected is added as a live row with its fax 456,
    // raising the card's count and the stored getcount to 2.
    h.StoreRecord(id, "二号", "2222222", "456");
    ASSERT_EQ(view->topLevelItemCount(), 2);
    EXPECT_EQ(view->topLevelItem(1)->text(5), QStringLiteral("456"));
    EXPECT_EQ(Child<QLabel>(h.Card(id), "lblcount")->text(), QStringLiteral("2"));
    EXPECT_EQ(h.Find<QLabel>("rzlblcount")->text(), QStringLiteral("总页数：1/1"));
    EXPECT_EQ(h.window->Tasks().LoadTask(id).at(0)->getcount, 2);
}

TEST(MainWindow, EveryTaskCommandWithoutASelectedCardAsksForOne) {
    WindowHarness h;
    h.Submit("无选择");
    for (const char* name :
         {"btnstart", "btnpause", "SpeedButton3", "btnexport", "btnDelte", "SpeedButton2", "SpeedButton6"}) {
        auto* button = h.Find<QPushButton>(name);
        ForgetLastMessage();
        SetNextMsgAnswer(kAnswerOk);
        Click(button);
        // All seven commands answer with the same request to pick a task; afterwards the pause
        // caption, the task list and the card's worker are unchanged.
        EXPECT_EQ(LastMsgText(), "请先选择一个任务！") << button->text().toStdString();
    }
    EXPECT_EQ(h.Find<QPushButton>("btnpause")->text(), QStringLiteral("暂停"));
    EXPECT_EQ(h.window->Tasks().LoadTask(0).size(), 1u);
    EXPECT_FALSE(h.Card(h.TaskIdByName("无选择"))->HasWorker());
}

TEST(MainWindow, DeleteAsksFirstThenRemovesTaskAndCard) {
    WindowHarness h;
    h.Submit("删我");
    const int id = h.TaskIdByName("删我");
    h.StoreRecords(id, 3);
    Click(Child<QLabel>(h.Card(id), "lblname"));

    // Cancelling the question leaves the card in place.
    SetNextMsgAnswer(kAnswerCancel);
    Click(h.Find<QPushButton>("btnDelte"));
    EXPECT_EQ(LastMsgText(), "是否删除选定的记录");
    ASSERT_NE(h.Card(id), nullptr);

    // A database that refuses the deletion keeps the task and its card, and the user is told.
    h.window->Data().Exec("create trigger refuse before delete on tbl_list "
                          "begin select raise(abort, 'refused'); end");
    SetNextMsgAnswer(kAnswerOk);
    // The failure message is answered as a real box by accepting it, while the queued answer
    // confirms the deletion question.
    OnNextDialog([](QWidget* box) { static_cast<QDialog*>(box)->accept(); }, "QMessageBox");
    Click(h.Find<QPushButton>("btnDelte"));
    EXPECT_EQ(LastMsgText(), "任务[删我]删除失败，请稍后再试！");
    ASSERT_NE(h.Card(id), nullptr);
    EXPECT_EQ(h.window->Tasks().LoadTask(id).size(), 1u);

    // With the trigger dropped the same deletion removes the card, clears the selection and
    // deletes the task.
    h.window->Data().Exec("drop trigger refuse");
    SetNextMsgAnswer(kAnswerOk);
    Click(h.Find<QPushButton>("btnDelte"));
    EXPECT_EQ(h.Card(id), nullptr);
    EXPECT_EQ(h.window->SelectedCard(), nullptr);
    EXPECT_TRUE(h.window->Tasks().LoadTask(id).empty());
}

TEST(MainWindow, TasksThatCannotBeReadAreSaidNotThrownThroughTheTab) {
    WindowHarness h;
    h.Submit("读不到");
    // Renaming tbl_task makes every task read fail.
    h.window->Data().Exec("alter table tbl_task rename to tbl_gone");
    OnNextDialog([](QWidget* box) { static_cast<QDialog*>(box)->accept(); }, "QMessageBox");
    h.window->tabhisShow();
    // rfind(..., 0) == 0 checks that the message begins with 读取任务失败：.
    EXPECT_EQ(LastMsgText().rfind("读取任务失败：", 0), 0u) << LastMsgText();
}

TEST(MainWindow, OnlyTheMainWindowCarriesTheProgramNameAndVersion) {
    WindowHarness h;
    // The main title carries the program name and " V1.0"; the display name is left as the
    // application name.
    EXPECT_EQ(h.window->windowTitle(), h.window->MyExeAppName + QStringLiteral(" V1.0"));
    // Window managers append a set display name to every title (" — kavo V1.0" after "提示").
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
}

TEST(MainWindow, ClosingHidesAndExitAsksFirst) {
    WindowHarness h;
    ASSERT_TRUE(h.window->isVisible());
    // Closing only hides the window; bclose stays false and BringToFront shows it again.
    h.window->close();
    EXPECT_FALSE(h.window->isVisible());
    EXPECT_FALSE(h.window->bclose);
    h.window->BringToFront();
    EXPECT_TRUE(h.window->isVisible());

    SetNextMsgAnswer(kAnswerCancel);
    h.window->AskExit();
    EXPECT_EQ(LastMsgText(), "确定要退出[" + h.window->MyExeAppName.toStdString() + "]吗？");
    EXPECT_TRUE(h.window->isVisible());
    EXPECT_FALSE(h.window->bclose);

    // Only the confirmed exit sets bclose and hides the window.
    SetNextMsgAnswer(kAnswerOk);
    h.window->AskExit();
    EXPECT_TRUE(h.window->bclose);
    EXPECT_FALSE(h.window->isVisible());
}

TEST(MainWindow, WithoutANotificationAreaClosingAsksTheExitQuestion) {
    WindowHarness h;
    // With no notification area, closing asks the exit question instead of hiding; Cancel keeps
    // the window shown.
    h.window->trayAvailable = false;
    SetNextMsgAnswer(kAnswerCancel);
    h.window->close();
    EXPECT_EQ(LastMsgText(), "确定要退出[" + h.window->MyExeAppName.toStdString() + "]吗？");
    EXPECT_TRUE(h.window->isVisible());
}

TEST(MainWindow, FirstStartWritesTheLauncherAndTheInstallPathOnce) {
    const QString launcher = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) +
                             QStringLiteral("/test_ui.desktop");
    // Removed first so the harness's first start must write it anew.
    QFile::remove(launcher);
    {
        WindowHarness h;
        EXPECT_TRUE(QFile::exists(launcher));
        EXPECT_EQ(RegisteredInstallPath(), GetAppExePath());
        QFile::remove(launcher);
        // The old window is destroyed before the new one is built; the launcher removed above must
        // not come back.
        h.window.reset();
        h.window = std::make_unique<Tfpelmmain>();
        EXPECT_FALSE(QFile::exists(launcher)) << "the flag \"first\" is set after the first start";
    }
    const QString text = [&] {
        // Written directly here; the Exec line must hold the quoted program path.
        CreateDesktopShortcut("test_ui");
        QFile file(launcher);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }();
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"") + QString::fromStdString(GetAppExePath()) +
                              QStringLiteral("\"")));
}

} // namespace
} // namespace kavo::test

namespace kavo::test {
namespace {

TEST(MainWindow, AnotherProgramBringsTheHiddenWindowBack) {
    WindowHarness h;
    h.window->hide();
    QLocalSocket peer;
    // Connecting to the single-instance server must show the hidden window and get the reply "0".
    peer.connectToServer(SingleInstance::DefaultServerName());
    ASSERT_TRUE(peer.waitForConnected(2000));
    ASSERT_TRUE(PumpUntil([&] { return h.window->isVisible(); }));
    // Checks data already read before waiting 10 ms for more, so PumpUntil keeps the loop running
    // in between.
    ASSERT_TRUE(PumpUntil([&] { return peer.bytesAvailable() > 0 || peer.waitForReadyRead(10); }));
    EXPECT_EQ(peer.readAll(), QByteArray("0"));
}

TEST(MainWindow, PopupMenuActsOnTheCardPressedWithTheRightButton) {
    WindowHarness h;
    h.Submit("右键");
    const int id = h.TaskIdByName("右键");
    // The right press selects the card, so the menu's 删除任务 acts on it; the queued answer confirms
    // the deletion.
    QTest::mousePress(Child<QLabel>(h.Card(id), "lblname"), Qt::RightButton);
    ASSERT_EQ(h.window->SelectedCard(), h.Card(id));
    SetNextMsgAnswer(kAnswerOk);
    QAction* remove = nullptr;
    for (QAction* action : h.Find<QMenu>("poptask")->actions())
        if (action->text() == QStringLiteral("删除任务"))
            remove = action;
    ASSERT_NE(remove, nullptr);
    remove->trigger();
    EXPECT_EQ(h.Card(id), nullptr);
}

} // namespace
} // namespace kavo::test
