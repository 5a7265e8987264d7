/*
 * Test helpers for the real main window: finding widgets by design name, pumping Qt events without
 * running the event loop, and answering the next modal dialog from a polling timer. WindowHarness
 * claims the default SingleInstance before it builds the window, then connects frontRequested to
 * BringToFront, so a later claim by another copy shows the window again. Its destructor tears down
 * in the reverse order and flushes deferred deletions, so nothing survives into the next test.
 * Records are stored through the window's task list, the same path a running card uses.
 */
#include "UiHarness.h"

#include "common/Settings.h"
#include "common/UserInterface.h"
#include "ui/HistoryPanel.h"
#include "ui/Tfmtask.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace kavo::test {

void NoSuchChild(const QObject* root, const char* className, const char* name) {
    const std::string where = root ? root->objectName().toStdString() : std::string("(nothing)");
    const std::string what = std::string("no ") + className + " named \"" + name + "\" in \"" + where + "\"";
    ADD_FAILURE() << what;
    // Throwing after the failure is recorded means Child never hands a null widget back to its
    // caller.
    throw std::runtime_error(what);
}

QWidget* VisibleTopLevel(const char* name) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QString::fromUtf8(name) && widget->isVisible())
            return widget;
    return nullptr;
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before any pumping, so a condition that is already true returns at
    // once. Otherwise each round processes up to 20 ms of events and then sleeps 2 ms.
    while (!done()) {
        // The deadline is checked only after the condition fails, so a condition that becomes true
        // at the deadline still counts as met.
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void PumpFor(std::chrono::milliseconds length) {
    const auto end = std::chrono::steady_clock::now() + length;
    // One extra second of timeout keeps PumpUntil's own deadline from ending the wait before `end`
    // is reached.
    PumpUntil([&] { return std::chrono::steady_clock::now() > end; }, length + std::chrono::seconds(1));
}

void Click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

void OnNextDialog(std::function<void(QWidget* dialog)> act, const char* className) {
    // Parented to qApp so it outlives the caller. It has to poll, because the dialog only opens
    // later inside the caller's exec().
    auto* poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act, className] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog && (!className || dialog->inherits(className))) {
            // Stopped before act runs, so a nested event loop inside act cannot fire the timer
            // again for the same dialog.
            poll->stop();
            poll->deleteLater();
            act(dialog);
        }
    });
    poll->start();
}

void ForgetLastMessage() {
    SetNextMsgAnswer(kAnswerOk);
    ShowMsg("(none)", "", kMsgInfo);
}

WindowHarness::WindowHarness(bool configured) {
    QFile::copy(QStringLiteral(KAVO_BIN_DIR "/libMsgDlg.so"),
                QString::fromStdString(dir.file("libMsgDlg.so")));
    if (configured) {
        WriteSetting(setting::HostsDesktop, "http://127.0.0.1:9");
        WriteSetting(setting::HostsMobile, "http://127.0.0.1:9");
    }
    // Claimed before the window exists. EXPECT rather than ASSERT lets the test go on when the
    // socket is already held.
    instance = std::make_unique<SingleInstance>();
    EXPECT_TRUE(instance->Claim()) << "another window of this test still holds the socket";
    window = std::make_unique<Tfpelmmain>();
    QObject::connect(instance.get(), &SingleInstance::frontRequested, window.get(),
                     &Tfpelmmain::BringToFront);
    window->trayAvailable = true;
    window->show();
}

WindowHarness::~WindowHarness() {
    // The window goes before the instance it is connected to. Flushing DeferredDelete removes
    // objects that deleteLater() left behind.
    window.reset();
    instance.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void WindowHarness::Submit(const std::string& keyword) {
    auto* search = Find<QWidget>("tabsearch");
    Child<QLineEdit>(search, "edtkey")->setText(QString::fromStdString(keyword));
    Click(Child<QPushButton>(search, "Button1"));
}

HistoryPanel* WindowHarness::History() const {
    return Find<HistoryPanel>("tabhis");
}

Tfmtask* WindowHarness::Card(int taskId) const {
    return History()->FindCard(taskId);
}

int WindowHarness::ListedRows() const {
    return Find<QTreeWidget>("lvlist")->topLevelItemCount();
}

bool WindowHarness::WaitForExport() {
    return PumpUntil([this] { return !window->Exporting(); }, std::chrono::seconds(30));
}

int WindowHarness::TaskIdByName(const std::string& name) {
    // Returns the ID of the first task with that name, or 0 when none matches.
    for (const auto& task : window->Tasks().LoadTask(0))
        if (task->taskname == name)
            return task->ID;
    return 0;
}

void WindowHarness::StoreRecord(int taskId, const std::string& name, const std::string& tel,
                                const std::string& fax) {
    // Static, so it is shared by every harness in the process. The rids "r1", "r2", … therefore
    // never repeat within one run.
    static int next = 0;
    TTaskDeail record;
    record.PID = taskId;
    record.rid = "r" + std::to_string(++next);
    record.comname = name;
    record.lxr = "王先生";
    record.tel = tel;
    record.tel3 = fax;
    window->Tasks().AddTaskDeail(record);
}

void WindowHarness::StoreRecords(int taskId, int count) {
    for (int i = 1; i <= count; ++i)
        StoreRecord(taskId, "公司" + std::to_string(i), "0755-" + std::to_string(10000000 + i));
}

} // namespace kavo::test
