/*
 * Tests the main window's export, dedup and formatting buttons against one task that holds three
 * stored records. The fixture constructor creates the task, stores the records, selects the task's
 * card, and swaps the real save dialog for a lambda. That lambda notes the name and file type it
 * was offered and returns a path in the temporary folder. Each test queues its answers before the
 * click that needs them: OnNextDialog for a dialog and SetNextMsgAnswer for a message box. Two
 * tests hold the database lock so the export thread stalls, which lets them act while the export
 * is still running.
 */
#include "UiHarness.h"

#include "TempAppDir.h"
#include "common/Encoding.h"
#include "common/UserInterface.h"
#include "ui/HistoryPanel.h"
#include "ui/OptionDialogs.h"
#include "ui/RecordListPanel.h"
#include "ui/Tfmformat.h"
#include "ui/Tfmtask.h"

#include "ui/ClickLabel.h"
#include "ui/ProgressWindows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace kavo::test {
namespace {

struct ProcessingButtons : ::testing::Test {
    ProcessingButtons() {
        // The new task is found again by its name, because Submit does not hand back the id.
        h.Submit("导出");
        id = h.TaskIdByName("导出");
        // Two records share the phone "0755-1234" and one has an empty phone: dedup by phone
        // removes exactly 1, formatting changes exactly 2, and the export writes the empty phone
        // as a blank field.
        h.StoreRecord(id, "甲公司", "0755-1234");
        h.StoreRecord(id, "乙公司", "");
        h.StoreRecord(id, "丙公司", "0755-1234");
        // Clicking the card's name label selects the task, so the list and the processing buttons
        // act on its records.
        Click(Child<QLabel>(h.Card(id), "lblname"));
        // The lambda reads chosenFile each time it is called, so a test can set chosenFile before
        // a later export to save under a different name.
        h.window->SetSaveFileChooser([this](const QString& name, bool spreadsheet) {
            offeredName = name;
            offeredSpreadsheet = spreadsheet;
            return QString::fromStdString(h.dir.file(chosenFile));
        });
    }

    // Opens the export dialog, picks text format, every record and only fields 1 and 4.
    void ExportAsTextWithNameAndPhone() {
        // The handler is queued before ClickExport because the dialog only opens inside that
        // click.
        OnNextDialog([](QWidget* open) {
            auto* dialog = qobject_cast<Tfmformat*>(open);
            ASSERT_NE(dialog, nullptr);
            Child<QRadioButton>(dialog, "RadioButton2")->setChecked(true);
            Child<QRadioButton>(dialog, "RadioButton3")->setChecked(true);
            // Label3 is clicked before chk2 and chk5 are checked, and the export then has just two
            // columns, as the expected header in the first test shows.
            Click(Child<ClickLabel>(dialog, "Label3"));
            Child<QCheckBox>(dialog, "chk2")->setChecked(true);
            Child<QCheckBox>(dialog, "chk5")->setChecked(true);
            // Button2 accepts the dialog, while Button3 (used elsewhere) cancels it.
            Click(Child<QPushButton>(dialog, "Button2"));
        });
        ClickExport();
    }

    // Picks every record as text with the dialog's default fields.
    void ExportEverythingAsText() {
        ChooseEverythingAsText();
        ClickExport();
    }

    // Answers the next export dialog with every record as text and the dialog's default fields.
    void ChooseEverythingAsText() {
        OnNextDialog([](QWidget* open) {
            auto* dialog = qobject_cast<Tfmformat*>(open);
            ASSERT_NE(dialog, nullptr);
            Child<QRadioButton>(dialog, "RadioButton2")->setChecked(true);
            Child<QRadioButton>(dialog, "RadioButton3")->setChecked(true);
            Click(Child<QPushButton>(dialog, "Button2"));
        });
    }

    // Presses "导出数据" and waits until the export, if one starts, has shown its result.
    void ClickExport() {
        Click(h.Find<QPushButton>("btnexport"));
        // A failed wait stops the test here, so no later check reads a file that is still being
        // written.
        ASSERT_TRUE(h.WaitForExport());
    }

    WindowHarness h;
    int id = 0;
    std::string chosenFile = "out.txt";
    QString offeredName;
    // Starts true so that the first test's EXPECT_FALSE proves the chooser really got false,
    // meaning the text format and not a spreadsheet.
    bool offeredSpreadsheet = true;
};

TEST_F(ProcessingButtons, ExportThroughTheDialogWritesTheChosenFields) {
    // This answers the success box that ends the export.
    SetNextMsgAnswer(kAnswerOk);
    ExportAsTextWithNameAndPhone();
    EXPECT_EQ(offeredName, QStringLiteral("导出"));
    EXPECT_FALSE(offeredSpreadsheet);
    // The file is GB18030 with CRLF line ends, and rows come newest first (丙, 乙, 甲), the reverse
    // of storage order. The empty phone becomes a single space.
    EXPECT_EQ(FromGb18030(ReadFileBytes(h.dir.file("out.txt"))),
              "公司名称,电话\r\n丙公司,0755-1234\r\n乙公司, \r\n甲公司,0755-1234\r\n");
    EXPECT_EQ(LastMsgText(), "数据导出成功！\n已导出 3 条记录\n文件：" + h.dir.file("out.txt"));
    // The button is disabled while an export runs and must be usable again once it ends.
    EXPECT_TRUE(h.Find<QPushButton>("btnexport")->isEnabled());

    // Only the new records: there are none now.
    OnNextDialog([](QWidget* open) { Click(Child<QPushButton>(open, "Button2")); });
    chosenFile = "again.xls";
    ClickExport();
    EXPECT_EQ(LastMsgText(), "没有数据需要导出！");
}

// Stands in for the desktop's file manager: QDesktopServices hands "file:" addresses to it.
class FolderOpener : public QObject {
    Q_OBJECT
public:
    // QDesktopServices invokes the slot by the name given here, so this string has to match the
    // slot below.
    FolderOpener() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // Unregistering on destruction gives later tests the normal handler for "file:" again.
    ~FolderOpener() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

TEST_F(ProcessingButtons, ExportResultCountsTheRecordsAndOpensTheFolderOnRequest) {
    FolderOpener opener;
    QString text;
    // The class name makes this handler wait for the result box, while ExportEverythingAsText
    // queues its own handler for the format dialog.
    OnNextDialog(
        [&](QWidget* open) {
            auto* box = qobject_cast<QMessageBox*>(open);
            text = box->text();
            // The button is found by its text; if none matches, nothing is opened and the size
            // check below fails.
            for (QAbstractButton* button : box->buttons())
                if (button->text() == QStringLiteral("打开所在文件夹"))
                    button->click();
        },
        "QMessageBox");
    ExportEverythingAsText();
    EXPECT_EQ(text.toStdString(), "数据导出成功！\n已导出 3 条记录\n文件：" + h.dir.file("out.txt"));
    ASSERT_EQ(opener.opened.size(), 1);
    // The address is the absolute folder that holds the exported file, not the file itself.
    EXPECT_EQ(opener.opened[0],
              QUrl::fromLocalFile(QDir(QString::fromStdString(h.dir.path())).absolutePath()));

    // OK closes the box and opens nothing.
    chosenFile = "again.txt";
    // kAnswerOk presses OK instead of the folder button, so the count has to stay at 1.
    SetNextMsgAnswer(kAnswerOk);
    ExportEverythingAsText();
    EXPECT_EQ(opener.opened.size(), 1);
}

TEST_F(ProcessingButtons, FailedExportNamesTheFileAndTheReason) {
    // The subfolder does not exist, so opening the file fails with ENOENT, and the message must
    // carry the system's text for that error.
    chosenFile = "no-such-folder/out.txt";
    SetNextMsgAnswer(kAnswerOk);
    ExportEverythingAsText();
    const std::string text = LastMsgText();
    EXPECT_NE(text.find("数据导出失败"), std::string::npos) << text;
    EXPECT_NE(text.find(h.dir.file(chosenFile)), std::string::npos) << text;
    EXPECT_NE(text.find(std::strerror(ENOENT)), std::string::npos) << text;
    // The button is enabled again after a failure just as after a success.
    EXPECT_TRUE(h.Find<QPushButton>("btnexport")->isEnabled());
}

TEST_F(ProcessingButtons, RealSaveDialogSpeaksChineseStartsInDocumentsAndRemembersTheFolder) {
    // An empty chooser brings back the real QFileDialog.
    h.window->SetSaveFileChooser({});
    // With no remembered folder, the first dialog has to start in the documents folder.
    QSettings(QStringLiteral("vantor"), QStringLiteral("kavo")).remove(QStringLiteral("dialogs/lastdir"));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents folder is created so its canonical path exists and can be compared.
    ASSERT_TRUE(QDir().mkpath(documents));
    const QString target = QString::fromStdString(h.dir.file("保存的名录.txt"));

    QString firstFolder, secondFolder;
    QStringList texts;
    auto inspect = [&](QFileDialog* dialog, QString& folder) {
        // canonicalFilePath resolves links and "..", so the comparison holds even where the
        // documents folder is reached through a link.
        folder = QFileInfo(dialog->directory().absolutePath()).canonicalFilePath();
        // These object names belong to Qt's own non-native file dialog, whose labels are checked
        // for the Chinese text.
        for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
            texts << dialog->findChild<QLabel*>(QString::fromUtf8(name))->text();
        for (QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons())
            texts << button->text();
    };
    OnNextDialog(
        [&](QWidget* open) {
            auto* dialog = qobject_cast<QFileDialog*>(open);
            inspect(dialog, firstFolder);
            // Typed: a selection made in code may still change while the dialog lists its folder.
            Child<QLineEdit>(dialog, "fileNameEdit")->setText(target);
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
        },
        "QFileDialog");
    SetNextMsgAnswer(kAnswerOk);
    ExportEverythingAsText();
    EXPECT_EQ(firstFolder, QFileInfo(documents).canonicalFilePath());
    EXPECT_TRUE(QFile::exists(target)) << LastMsgText();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("查找范围："), QStringLiteral("文件名称(&N)："),
                                  QStringLiteral("文件类型："), QStringLiteral("保存(&S)"),
                                  QStringLiteral("取消")}));

    OnNextDialog(
        [&](QWidget* open) {
            auto* dialog = qobject_cast<QFileDialog*>(open);
            inspect(dialog, secondFolder);
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        },
        "QFileDialog");
    // Clearing the last message lets "(none)" below show that the cancelled dialog raised no box.
    ForgetLastMessage();
    ExportEverythingAsText();
    // The second dialog opens in the folder of the file saved by the first export, which shows the
    // folder was remembered.
    EXPECT_EQ(secondFolder, QFileInfo(QString::fromStdString(h.dir.path())).canonicalFilePath());
    EXPECT_EQ(LastMsgText(), "(none)") << "a cancelled save dialog says nothing";
}

TEST_F(ProcessingButtons, DeclinedOverwriteAndCancelledDialogExportNothing) {
    // The existing content "keep" shows whether the file was overwritten.
    WriteFileBytes(h.dir.file("out.txt"), "keep");
    // Cancel answers the overwrite question, so the export stops before writing.
    SetNextMsgAnswer(kAnswerCancel);
    ExportAsTextWithNameAndPhone();
    EXPECT_EQ(LastMsgText(), "文件已存在，是否覆盖?");
    EXPECT_EQ(ReadFileBytes(h.dir.file("out.txt")), "keep");

    // Button3 cancels the format dialog, so no file is chosen and no message appears.
    OnNextDialog([](QWidget* open) { Click(Child<QPushButton>(open, "Button3")); });
    ForgetLastMessage();
    ClickExport();
    EXPECT_EQ(LastMsgText(), "(none)");
    EXPECT_TRUE(h.Find<QPushButton>("btnexport")->isEnabled());
}

TEST_F(ProcessingButtons, SavingOverAnExistingFileAsksOnce) {
    WriteFileBytes(h.dir.file("out.txt"), "keep");
    // nullptr brings back the real file dialog, whose own overwrite check this test watches for.
    h.window->SetSaveFileChooser(nullptr);
    // Any box the save dialog raises of its own is counted and answered "yes".
    int ownQuestions = 0;
    // The timer checks every 10 ms for a modal message box. Such a box can only come from the file
    // dialog, because the program's own question is answered through SetNextMsgAnswer.
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++ownQuestions;
            box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)->click() : box->accept();
        }
    });
    boxes.start(10);
    // The file dialog opens only after the format dialog is accepted, so its handler is queued
    // from inside the first handler.
    OnNextDialog([this](QWidget* open) {
        Click(Child<QRadioButton>(open, "RadioButton2"));
        Click(Child<QPushButton>(open, "Button2"));
        OnNextDialog([this](QWidget* next) {
            auto* files = qobject_cast<QFileDialog*>(next);
            ASSERT_NE(files, nullptr);
            // Typed, as a user would: the dialog's own selection may still change while it lists a folder.
            auto* typed = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(typed, nullptr);
            typed->setText(QString::fromStdString(h.dir.file("out.txt")));
            static_cast<QDialog*>(files)->accept(); // as its Save button does
        });
    });
    // Cancel answers the program's own overwrite question; if the file dialog had also asked,
    // ownQuestions would be above 0.
    SetNextMsgAnswer(kAnswerCancel);
    ClickExport();
    EXPECT_EQ(ownQuestions, 0);
    EXPECT_EQ(LastMsgText(), "文件已存在，是否覆盖?");
    EXPECT_EQ(ReadFileBytes(h.dir.file("out.txt")), "keep");
}

// While the test holds the database lock, the export thread waits for its records; an export on this
// thread would take the lock (it is recursive) and be done before the click returned.
TEST_F(ProcessingButtons, ExportRunsOffTheMainThreadAndItsWindowMayCloseMidway) {
    // The lock stays held until held.unlock(), so the export thread blocks on it while the main
    // thread goes on.
    auto held = h.window->Data().Lock();
    ForgetLastMessage();
    ChooseEverythingAsText();
    Click(h.Find<QPushButton>("btnexport"));
    // Click has returned while the export is still running, which shows the export is not on this
    // thread.
    ASSERT_TRUE(h.window->Exporting());
    EXPECT_FALSE(h.Find<QPushButton>("btnexport")->isEnabled());
    EXPECT_EQ(LastMsgText(), "(none)");
    // QPointer becomes null once the progress window is deleted, which the check after Escape
    // relies on.
    QPointer<QWidget> progress = VisibleTopLevel("fmprowait");
    ASSERT_TRUE(progress);

    // The window goes on meanwhile: a harvested record is stored and listed.
    h.StoreRecord(id, "丁公司", "0755-5678");
    EXPECT_EQ(h.ListedRows(), 4);
    // The user closes the progress window; the export goes on without it.
    QTest::keyClick(progress, Qt::Key_Escape);
    // Closing schedules the window's deletion, and the deletion only happens when deferred deletes
    // are processed here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(progress);

    SetNextMsgAnswer(kAnswerOk);
    // Once unlocked, the export reads four records, including the one stored while it waited.
    held.unlock();
    ASSERT_TRUE(h.WaitForExport());
    EXPECT_EQ(LastMsgText(), "数据导出成功！\n已导出 4 条记录\n文件：" + h.dir.file("out.txt"));
    EXPECT_TRUE(h.Find<QPushButton>("btnexport")->isEnabled());
    const std::string text = FromGb18030(ReadFileBytes(h.dir.file("out.txt")));
    // The default fields begin with the name and contact columns; the new row carries the contact
    // that the harness's StoreRecord writes.
    EXPECT_EQ(text.rfind("公司名称,联系人,", 0), 0u) << text;
    EXPECT_NE(text.find("\r\n丁公司,王先生,"), std::string::npos) << text;
}

TEST_F(ProcessingButtons, ExportProgressReachesItsWindowAsMessages) {
    auto held = h.window->Data().Lock();
    ChooseEverythingAsText();
    Click(h.Find<QPushButton>("btnexport"));
    QWidget* progress = VisibleTopLevel("fmprowait");
    ASSERT_NE(progress, nullptr);
    auto* bar = Child<QProgressBar>(progress, "pro");
    std::vector<std::pair<int, int>> shown; // position, maximum
    // With the bar as context, the lambda runs on the bar's thread and so records the values the
    // export thread delivers to it.
    QObject::connect(bar, &QProgressBar::valueChanged, bar,
                     [&shown, bar](int value) { shown.emplace_back(value, bar->maximum()); });

    SetNextMsgAnswer(kAnswerOk);
    held.unlock();
    ASSERT_TRUE(h.WaitForExport());
    // There is one update per record at positions 0, 1 and 2, with the maximum equal to the 3
    // records; the window closes before any position 3 is shown.
    EXPECT_EQ(shown, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}}));
    EXPECT_EQ(VisibleTopLevel("fmprowait"), nullptr) << "closed once the export has ended";
}

TEST_F(ProcessingButtons, AWindowGoneDuringTheExportStillLeavesTheWholeFile) {
    {
        auto held = h.window->Data().Lock();
        ChooseEverythingAsText();
        Click(h.Find<QPushButton>("btnexport"));
        ASSERT_TRUE(h.window->Exporting());
    }
    ForgetLastMessage();
    // Destroying the window waits for the export thread, so the file is complete when it is read
    // next.
    h.window.reset(); // waits for the export
    const std::string text = FromGb18030(ReadFileBytes(h.dir.file("out.txt")));
    // There are 4 line ends: one header line plus three records.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
    EXPECT_EQ(LastMsgText(), "(none)") << "nobody is left to tell";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(VisibleTopLevel("fmprowait"), nullptr);
}

TEST_F(ProcessingButtons, ExportWithAnEmptyListSaysSo) {
    // Only the view is cleared; the records stay stored, yet export reports that there are no
    // records.
    h.Find<QTreeWidget>("lvlist")->clear();
    ClickExport();
    EXPECT_EQ(LastMsgText(), "还没有记录！");
}

TEST_F(ProcessingButtons, DedupByPhoneRemovesRepeatsAndShowsPage1Again) {
    ASSERT_EQ(h.ListedRows(), 3);
    OnNextDialog([](QWidget* open) {
        auto* dialog = qobject_cast<Tfmdiss*>(open);
        ASSERT_NE(dialog, nullptr);
        Child<QComboBox>(dialog, "ComboBox1")->setCurrentIndex(0);
        Click(Child<QPushButton>(dialog, "Button2"));
    });
    SetNextMsgAnswer(kAnswerOk);
    // SpeedButton2 opens the dedup dialog; the handler above chooses option 0 and confirms.
    Click(h.Find<QPushButton>("SpeedButton2"));
    // 甲 and 丙 share a phone, so 1 of the 3 records is deleted.
    EXPECT_EQ(LastMsgText(), "操作成功！\n已删除 1 条重复记录");
    EXPECT_EQ(h.ListedRows(), 2) << "the repeated telephone is gone from the list";
}

TEST_F(ProcessingButtons, ClosedDedupDialogDeletesNothing) {
    // Closing the dialog is treated as a refusal, like a cancel button.
    OnNextDialog([](QWidget* open) { open->close(); });
    Click(h.Find<QPushButton>("SpeedButton2"));
    int total = 0;
    // GetDeail fills total with the task's stored record count, which stays 3 when nothing was
    // deleted.
    h.window->Tasks().GetDeail(id, 1, total);
    EXPECT_EQ(total, 3);
}

TEST_F(ProcessingButtons, FormattingRunsInTheBackgroundAndRefreshesTheList) {
    OnNextDialog([](QWidget* open) {
        auto* dialog = qobject_cast<Tfmfm*>(open);
        ASSERT_NE(dialog, nullptr);
        Child<QCheckBox>(dialog, "CheckBox1")->setChecked(true);
        Click(Child<QPushButton>(dialog, "Button2"));
    });
    SetNextMsgAnswer(kAnswerOk);
    Click(h.Find<QPushButton>("SpeedButton6"));
    // The work runs on another thread, so the test pumps events until the completion message
    // arrives.
    ASSERT_TRUE(PumpUntil([] { return LastMsgText().rfind("名录格式化完成！", 0) == 0; }));
    // The two dashed phones change; the empty phone is left as it is, giving 2 of 3.
    EXPECT_EQ(LastMsgText(), "名录格式化完成！\n已修改 2 条记录（共 3 条）");
    PumpFor(std::chrono::milliseconds(50));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The progress window fmprocess is deleted once formatting ends and deferred deletes have been
    // processed.
    EXPECT_EQ(h.window->findChild<Tfmprocess*>(QStringLiteral("fmprocess")), nullptr);
    QTreeWidget* view = h.Find<QTreeWidget>("lvlist");
    ASSERT_EQ(view->topLevelItemCount(), 3);
    // The first listed record (丙) now has its phone without the dash.
    EXPECT_EQ(view->topLevelItem(0)->text(3), QStringLiteral("07551234"));
}

// The formatting thread uses the window's data access object: a window that goes first stops the
// thread and waits for it, and its completion then tells nobody.
TEST_F(ProcessingButtons, AWindowGoneDuringFormattingWaitsForItsThreadAndTellsNobody) {
    // With 300 extra records, formatting is still running when the window is destroyed.
    h.StoreRecords(id, 300);
    OnNextDialog([](QWidget* open) { Click(Child<QPushButton>(open, "Button2")); });
    Click(h.Find<QPushButton>("SpeedButton6"));
    ForgetLastMessage();
    h.window.reset();
    // Posted events are flushed so that any completion the thread queued would be delivered now,
    // and it must show nothing.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(LastMsgText(), "(none)");
}

TEST_F(ProcessingButtons, CancelledFormattingStartsNothing) {
    OnNextDialog([](QWidget* open) { Click(Child<QPushButton>(open, "Button1")); });
    ForgetLastMessage();
    Click(h.Find<QPushButton>("SpeedButton6"));
    // Pumping for a while gives any background formatting time to report, and none may report.
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(LastMsgText(), "(none)");
    EXPECT_EQ(h.Find<QTreeWidget>("lvlist")->topLevelItem(0)->text(3), QStringLiteral("0755-1234"));
}

} // namespace
} // namespace kavo::test

#include "ProcessingButtonsTest.moc"
