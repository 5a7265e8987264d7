/*
 * Tests the program's dialogs and message boxes, most of them built on their own: the dedup,
 * export-field, formatting and export-format choices, the update and processing windows, the wait
 * window, message boxes raised from other threads, the description viewer, the notice library with
 * its message-box fallback, and the settings dialog's checks. Widgets are found by object name
 * through Child and Find. A dialog that runs its own loop is answered by the callback given to
 * OnNextDialog, which receives the open dialog; SetNextMsgAnswer supplies the answer of the next
 * message. Tests that need the main window or its program folder build a WindowHarness, the
 * settings test only a TempAppDir.
 */
#include "UiHarness.h"

#include "common/UserInterface.h"
#include "extras/TPlugin.h"
#include "extras/frmdes.h"
#include "ui/ClickLabel.h"
#include "ui/OptionDialogs.h"
#include "ui/ProgressWindows.h"
#include "ui/SettingsDialog.h"
#include "ui/Tfmformat.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace kavo::test {
namespace {

// Hidden top-level widgets are skipped, so a window kept hidden after use is not counted as shown.
QList<QWidget*> VisibleTopLevels(const QString& name) {
    QList<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            found << w;
    return found;
}

// The field boxes are named chk1, chk2 and so on; i picks one by its number.
QCheckBox* Box(QWidget* dialog, int i) {
    return Child<QCheckBox>(dialog, QStringLiteral("chk%1").arg(i).toUtf8().constData());
}

// Settings fields are named edt_<section>_<key>, so each SettingKey leads to its own line edit.
QLineEdit* Field(QWidget* dialog, const SettingKey& key) {
    return Child<QLineEdit>(dialog, (std::string("edt_") + key.section + "_" + key.key).c_str());
}

// Return in the combo box must reject the dialog rather than accept it, and the list keeps its
// first entry 电话, which ChosenKey reports as DedupKey::Tel.
TEST(Dialogs, EnterInTheDedupListCancels) {
    Tfmdiss dialog;
    OnNextDialog([](QWidget* open) {
        auto* list = open->findChild<QComboBox*>(QStringLiteral("ComboBox1"));
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_EQ(Child<QComboBox>(&dialog, "ComboBox1")->currentText(), QStringLiteral("电话"));
    EXPECT_EQ(dialog.ChosenKey(), DedupKey::Tel);
}

TEST(Dialogs, ExportFieldDialogTogglesAllAndReportsTheChosenCodes) {
    Tfmformat dialog;
    // SetChkBox(i + 2, ...) fills chk2..chk12 with 列0..列10, so chk5 shows 列3; chk1 is never filled
    // and stays hidden.
    for (int i = 0; i < 11; ++i)
        dialog.SetChkBox(i + 2, QStringLiteral("列%1").arg(i));
    EXPECT_TRUE(Box(&dialog, 1)->isHidden());
    EXPECT_TRUE(Box(&dialog, 5)->isChecked());
    EXPECT_EQ(Box(&dialog, 5)->text(), QStringLiteral("列3"));

    // Label3 toggles every box: the boxes start checked, so the first press clears them all and
    // the second checks them all again.
    auto* all = Child<ClickLabel>(&dialog, "Label3");
    Click(all);
    for (int i = 2; i <= 12; ++i)
        EXPECT_FALSE(Box(&dialog, i)->isChecked()) << i;
    Click(all);
    EXPECT_TRUE(Box(&dialog, 12)->isChecked());

    Click(all);
    Box(&dialog, 2)->setChecked(true);
    Box(&dialog, 5)->setChecked(true);
    dialog.Button2Click();
    // Each checked box contributes its number minus one between commas: chk2 and chk5 give
    // ",1,4,".
    EXPECT_EQ(dialog.Chosen().fields, ",1,4,");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    Click(all); // all checked again
    Click(all); // none
    dialog.Button2Click();
    // With no box checked the codes are empty, not a lone comma.
    EXPECT_EQ(dialog.Chosen().fields, "");
}

TEST(Dialogs, OptionDialogsReportWhatWasChosen) {
    Tfmformat format;
    // Defaults are Xls and mode 0; RadioButton2 picks Text, RadioButton3 mode 1 and rbcsv Csv.
    EXPECT_EQ(format.Chosen().format, ExportFormat::Xls);
    EXPECT_EQ(format.Chosen().mode, 0);
    Child<QRadioButton>(&format, "RadioButton2")->setChecked(true);
    Child<QRadioButton>(&format, "RadioButton3")->setChecked(true);
    EXPECT_EQ(format.Chosen().format, ExportFormat::Text);
    EXPECT_EQ(format.Chosen().mode, 1);
    Child<QRadioButton>(&format, "rbcsv")->setChecked(true);
    EXPECT_EQ(format.Chosen().format, ExportFormat::Csv);

    Tfmdiss dedup;
    Child<QComboBox>(&dedup, "ComboBox1")->setCurrentIndex(1);
    EXPECT_EQ(dedup.ChosenKey(), DedupKey::Comname);

    Tfmfm formatting;
    EXPECT_FALSE(formatting.StripZero());
    Child<QCheckBox>(&formatting, "CheckBox1")->setChecked(true);
    EXPECT_TRUE(formatting.StripZero());
}

TEST(Dialogs, OkAndCancelRowsKeepTheirCaptionsAndRoles) {
    Tfmdiss dedup;
    Tfmfm formatting;
    Tfmformat format;
    // One row per dialog: object names and captions of its accept and reject buttons; the captions
    // differ in their inner spaces.
    const struct {
        QDialog* dialog;
        const char* ok;
        const char* okCaption;
        const char* cancel;
        const char* cancelCaption;
    } rows[] = {{&dedup, "Button2", "确  定", "Button1", "关  闭"},
                {&formatting, "Button2", "确  定", "Button1", "取  消"},
                {&format, "Button2", "保   存", "Button3", "取   消"}};
    for (const auto& row : rows) {
        auto* box = row.dialog->findChild<QDialogButtonBox*>();
        ASSERT_NE(box, nullptr) << row.okCaption;
        auto* ok = Child<QPushButton>(box, row.ok);
        auto* cancel = Child<QPushButton>(box, row.cancel);
        EXPECT_EQ(ok->text().toStdString(), row.okCaption);
        EXPECT_EQ(cancel->text().toStdString(), row.cancelCaption);
        EXPECT_EQ(box->buttonRole(ok), QDialogButtonBox::AcceptRole);
        EXPECT_EQ(box->buttonRole(cancel), QDialogButtonBox::RejectRole);
        // open() does not block, so the click follows directly and result() shows which role the
        // clicked button carries.
        row.dialog->open();
        Click(cancel);
        EXPECT_EQ(row.dialog->result(), QDialog::Rejected) << row.okCaption;
        row.dialog->open();
        Click(ok);
        EXPECT_EQ(row.dialog->result(), QDialog::Accepted) << row.okCaption;
    }
}

// Both close() and Escape are refused and the window stays shown; SetProgress drives the pro1 bar
// directly.
TEST(Dialogs, UpdateWindowRefusesEveryClose) {
    Tfmupwin window(nullptr);
    window.show();
    EXPECT_FALSE(window.close());
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    window.SetProgress(40);
    EXPECT_EQ(Child<QProgressBar>(&window, "pro1")->value(), 40);
}

TEST(Dialogs, ProcessingWindowFollowsItsMessagesAndIgnoresLateOnes) {
    WindowHarness h;
    // The window's own processing window, once the deletions it asked for are done.
    auto processWindow = [&]() -> QWidget* {
        // Deleting the objects queued for deferred deletion first makes a window removed that way
        // vanish from findChild at once.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return h.window->findChild<Tfmprocess*>(QStringLiteral("fmprocess"));
    };
    // Code 1 creates the processing window, 2 sets its bar and 3 removes it; a 2 or 3 with no
    // window in place changes nothing.
    h.window->OnProcessNotify(2, 50); // no window yet: nothing happens
    h.window->OnProcessNotify(1, 0);
    ASSERT_TRUE(processWindow());
    processWindow()->close(); // the close box only hides it
    ASSERT_TRUE(processWindow());
    h.window->OnProcessNotify(2, 75);
    EXPECT_EQ(Child<QProgressBar>(processWindow(), "ProgressBar1")->value(), 75);
    h.window->OnProcessNotify(3, 0);
    EXPECT_FALSE(processWindow());
    h.window->OnProcessNotify(2, 80);
    h.window->OnProcessNotify(3, 0);
}

TEST(Dialogs, WaitWindowShowsTheDefaultTextForAnEmptyOne) {
    WindowHarness h;
    // An empty text shows the default wait text; the window is found among visible top levels by
    // the name fmwh.
    ShowWait("");
    auto wait = VisibleTopLevels(QStringLiteral("fmwh"));
    ASSERT_EQ(wait.size(), 1);
    EXPECT_TRUE(wait[0]->isVisible());
    EXPECT_EQ(wait[0]->findChild<QLabel*>(QStringLiteral("Label1"))->text(),
              QStringLiteral("正在处理数据，请稍后..."));
    QPointer<QWidget> shown = wait[0];
    // HideWait must hide the same window ShowWait opened.
    HideWait();
    EXPECT_FALSE(shown->isVisible());
}

TEST(Dialogs, MessageFromAnotherThreadOpensOnTheMainThreadAndWaits) {
    WindowHarness h;
    std::atomic<int> answer{0};
    QString text, caption;
    // The box runs its own loop on this thread; the timer of OnNextDialog answers it from inside.
    OnNextDialog([&](QWidget* open) {
        auto* box = qobject_cast<QMessageBox*>(open);
        ASSERT_NE(box, nullptr);
        text = box->text();
        caption = box->windowTitle();
        box->button(QMessageBox::Cancel)->click();
    });
    std::thread worker([&] { answer = ShowMsg("来自后台", "提示", kMsgQuestion); });
    // answer stays 0 until ShowMsg returns on the worker; PumpUntil keeps this thread's loop
    // running meanwhile, and only then is the worker joined.
    EXPECT_TRUE(PumpUntil([&] { return answer != 0; }));
    worker.join();
    EXPECT_EQ(text, QStringLiteral("来自后台"));
    EXPECT_EQ(caption, QStringLiteral("提示"));
    EXPECT_EQ(answer, kAnswerCancel);
}

TEST(Dialogs, MessageBoxesHaveNoOwnerStayOnTopAndOnlyQuestionsAnswer) {
    WindowHarness h;
    // The main window is made active first, so a box that took the active window as its owner
    // would show up in the check.
    h.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.window.get()));
    for (int kind : {kMsgInfo, kMsgWarning, kMsgError, kMsgQuestion}) {
        // Starts as the main window, so a box that never opens leaves a non-null owner and fails
        // the check.
        QWidget* owner = h.window.get();
        bool onTop = false;
        OnNextDialog([&](QWidget* open) {
            auto* box = qobject_cast<QMessageBox*>(open);
            ASSERT_NE(box, nullptr);
            owner = box->parentWidget();
            onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            box->button(QMessageBox::Ok)->click();
        });
        // Ok is pressed each time, but only kMsgQuestion returns kAnswerOk; the other kinds return
        // 0.
        EXPECT_EQ(ShowMsg("确定要退出吗？", "提示", kind), kind == kMsgQuestion ? kAnswerOk : 0) << kind;
        EXPECT_EQ(owner, nullptr) << kind;
        EXPECT_TRUE(onTop) << kind;
    }
    // The test hook answers as a box would.
    SetNextMsgAnswer(kAnswerOk);
    // Even with kAnswerOk queued, an info message returns 0.
    EXPECT_EQ(ShowMsg("已完成", "提示", kMsgInfo), 0);
}

TEST(Dialogs, DescriptionScrollsOnlyWhenItsLinesDoNotFit) {
    // Builds count lines 第1行, 第2行 ... joined by CRLF, with end after the last one.
    const auto lines = [](int count, const char* end) {
        std::string text;
        for (int i = 1; i <= count; ++i)
            text += "第" + std::to_string(i) + "行" + (i < count ? "\r\n" : end);
        return text;
    };
    const struct {
        std::string reply;
        bool scrolls;
    } cases[] = {
        {lines(15, ""), false},
        {lines(15, "\r\n"), false}, // a final line break is no line of its own
        {lines(15, "\n"), false},
        {lines(16, ""), true},
        {lines(16, "\n"), true},
        {lines(3, ""), false},
        {std::string(4 * 300, 'x') + "\n" + std::string(300, 'y'), true}, // two lines, wrapped past the end
    };
    for (const auto& c : cases) {
        Tfmdes dialog(nullptr);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.ApplyReply(c.reply);
        // The scroll bar shows only after the layout queued by ApplyReply has run.
        QCoreApplication::processEvents(); // the pending layout
        EXPECT_EQ(Child<QPlainTextEdit>(&dialog, "Memo1")->verticalScrollBar()->isVisible(), c.scrolls)
            << c.reply;
    }
}

// First with an empty program folder, where the library does not load, the notice falls back to a
// message whose text is recorded; then with the harness's folder the library loads and the notice
// opens without blocking.
TEST(Dialogs, NoticeUsesTheLibraryAndFallsBackToAMessageBox) {
    {
        TempAppDir empty;
        TPlugin missing(nullptr);
        EXPECT_FALSE(missing.Loaded());
        SetNextMsgAnswer(kAnswerOk);
        missing.FShowdlgInfo("没有插件", 1000, true);
        EXPECT_EQ(LastMsgText(), "没有插件");
    }
    WindowHarness h; // its program folder holds the library
    TPlugin plugin(nullptr);
    ASSERT_TRUE(plugin.Loaded());
    plugin.FShowdlgInfo("已保存", 300, true);
    auto notices = [] { return VisibleTopLevels(QStringLiteral("msgdlgNotice")); };
    ASSERT_EQ(notices().size(), 1) << "the caller does not wait for a notice";
    // The 300 ms notice must close by itself; 3 s is the upper bound the test allows.
    EXPECT_TRUE(PumpUntil([&] { return notices().isEmpty(); }, std::chrono::milliseconds(3000)));
}

TEST(Dialogs, SettingsAreCheckedBeforeTheyAreWritten) {
    TempAppDir dir;
    SettingsDialog dialog;
    struct Case {
        SettingKey key;
        const char* value;
        bool ok;
    };
    const Case cases[] = {
        {setting::HostsDesktop, "http://www.example.com", true},
        {setting::HostsDesktop, "www.example.com", false},
        {setting::HostsMobile, "ftp://m.example.com", false},
        {setting::NetworkProxy, "socks5://127.0.0.1:1080", true},
        {setting::NetworkProxy, "127.0.0.1", false},
        {setting::NetworkTimeout, "0", false},
        {setting::NetworkTimeout, "abc", false},
        {setting::NetworkTimeout, "", false},
        {setting::NetworkProxy, "", true},
        {setting::NetworkConnectTimeout, "30", true},
        {setting::NetworkDelay, "0", true},
        {setting::NetworkDelay, "-5", false},
        {setting::HostsDesktop, "https://www.example.com:8443", true},
        {setting::HostsDesktop, "http://", false},
        {setting::HostsMobile, "m.example.com", false},
        {setting::HostsLayout, "www.example", true},
        {setting::HostsLayout, "detail-1.example", true},
        {setting::HostsLayout, "", true},
        {setting::HostsLayout, "http://www.example", false},
        {setting::HostsLayout, "www.example/", false},
        {setting::HostsLayout, "www example", false},
        {setting::HostsLayout, "-www.example", false},
        {setting::HostsLayout, "www..example", false},
        {setting::NetworkConcurrency, "16", true},
        {setting::NetworkConcurrency, "17", false},
        {setting::NetworkConcurrency, "0", false},
    };
    // Each case sets one field, asks Validate, whose empty result means no error, and restores the
    // old text so the next case starts from the saved values.
    for (const Case& c : cases) {
        QLineEdit* field = Field(&dialog, c.key);
        const QString before = field->text();
        field->setText(QString::fromUtf8(c.value));
        EXPECT_EQ(dialog.Validate().isEmpty(), c.ok) << c.key.key << " = " << c.value;
        field->setText(before);
    }
    // Two wrong fields at once: Save must refuse and write nothing, not even the right desktop
    // host.
    Field(&dialog, setting::HostsDesktop)->setText(QStringLiteral("http://www.example.com"));
    Field(&dialog, setting::HostsMobile)->setText(QStringLiteral("m.example.com"));
    Field(&dialog, setting::NetworkTimeout)->setText(QStringLiteral("0"));
    EXPECT_FALSE(dialog.Save());
    EXPECT_EQ(ReadSetting(setting::HostsDesktop), "") << "nothing is written while a value is wrong";
    // Each wrong field is marked and named; the right one is not.
    EXPECT_TRUE(Field(&dialog, setting::HostsMobile)->property("invalid").toBool());
    EXPECT_TRUE(Field(&dialog, setting::NetworkTimeout)->property("invalid").toBool());
    EXPECT_FALSE(Field(&dialog, setting::HostsDesktop)->property("invalid").toBool());
    auto* lblerror = Child<QLabel>(&dialog, "lblerror");
    // The error label holds one line per wrong field, here mobile first and then timeout, each
    // beginning with the field's caption and its [section] key.
    const QStringList lines = lblerror->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("手机版网址（[hosts] mobile）")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("请求超时(秒)（[network] timeout）")))
        << lines[1].toStdString();

    // With both fields corrected, Save writes all values, clears the marks and empties the error
    // label.
    Field(&dialog, setting::HostsMobile)->setText(QStringLiteral("http://m.example.com"));
    Field(&dialog, setting::NetworkTimeout)->setText(QStringLiteral("90"));
    EXPECT_TRUE(dialog.Save());
    EXPECT_FALSE(Field(&dialog, setting::HostsMobile)->property("invalid").toBool());
    EXPECT_TRUE(lblerror->text().isEmpty());
    EXPECT_EQ(ReadSetting(setting::HostsDesktop), "http://www.example.com");
    EXPECT_EQ(ReadSetting(setting::NetworkTimeout), "90");
}

} // namespace
} // namespace kavo::test
