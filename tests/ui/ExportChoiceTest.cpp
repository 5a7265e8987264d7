// The export dialog's fields beyond the record list and the UTF-8 CSV format, through the real window.
#include "UiHarness.h"

#include "TempAppDir.h"
#include "common/UserInterface.h"
#include "ui/ClickLabel.h"
#include "ui/HistoryPanel.h"
#include "ui/RecordListPanel.h"
#include "ui/Tfmformat.h"
#include "ui/Tfmtask.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace kavo::test {
namespace {

// The export dialog names its field boxes chk1, chk2 and so on.
QCheckBox* Box(QWidget* dialog, int i) {
    return Child<QCheckBox>(dialog, QStringLiteral("chk%1").arg(i).toUtf8().constData());
}

// Builds task 字段 with two records: one with only a name and phone through StoreRecord, one written
// directly with email and legal representative (frdb). Its card is then selected and the save-file
// prompt replaced, so exports go to chosenFile in the test folder and offeredSpreadsheet records
// what the window asked for.
struct ExportChoice : ::testing::Test {
    ExportChoice() {
        h.Submit("字段");
        id = h.TaskIdByName("字段");
        h.StoreRecord(id, "甲公司", "0755-1234");
        TTaskDeail record;
        record.PID = id;
        record.rid = "e1";
        record.comname = "乙公司";
        record.lxr = "李四";
        record.email = "li@yi.cn";
        record.frdb = "李四";
        h.window->Tasks().AddTaskDeail(record);
        Click(Child<QLabel>(h.Card(id), "lblname"));
        // The chooser is called with whether a spreadsheet is offered; it returns the path of
        // chosenFile instead of asking.
        h.window->SetSaveFileChooser([this](const QString&, bool spreadsheet) {
            offeredSpreadsheet = spreadsheet;
            return QString::fromStdString(h.dir.file(chosenFile));
        });
    }

    // Runs the export dialog: `choose` sets it up, then "保   存".
    void Export(std::function<void(Tfmformat*)> choose) {
        // Button2 is the 保   存 button; choose sets the dialog up before it is pressed.
        OnNextDialog([choose](QWidget* open) {
            auto* dialog = qobject_cast<Tfmformat*>(open);
            ASSERT_NE(dialog, nullptr);
            choose(dialog);
            Click(Child<QPushButton>(dialog, "Button2"));
        });
        // Answers the message that reports the export's result.
        SetNextMsgAnswer(kAnswerOk); // the result box
        Click(h.Find<QPushButton>("btnexport"));
        // The export runs on after the click, so the test waits for it before reading the file.
        ASSERT_TRUE(h.WaitForExport());
    }

    WindowHarness h;
    int id = 0;
    // Tests change the name before Export to check how its ending picks the format.
    std::string chosenFile = "out.csv";
    bool offeredSpreadsheet = true;
};

TEST_F(ExportChoice, DialogOffersEveryFieldWithTheListsElevenChecked) {
    std::string defaultWord, allWord, noneWord;
    QStringList extra;
    OnNextDialog([&](QWidget* open) {
        auto* dialog = qobject_cast<Tfmformat*>(open);
        ASSERT_NE(dialog, nullptr);
        // chk2..chk12 start checked and chk13..chk18 are the six extra fields, all shown.
        for (int i = 2; i <= 18; ++i) {
            EXPECT_TRUE(Box(dialog, i)->isVisible()) << i;
            EXPECT_EQ(Box(dialog, i)->isChecked(), i <= 12) << i;
            if (i > 12)
                extra << Box(dialog, i)->text();
        }
        EXPECT_FALSE(Box(dialog, 1)->isVisible());
        EXPECT_TRUE(Child<QRadioButton>(dialog, "rbexcel")->isChecked());
        EXPECT_EQ(Child<QRadioButton>(dialog, "rbcsv")->text(), QStringLiteral("CSV (UTF-8)"));
        Click(Child<ClickLabel>(dialog, "Label3"));
        // Stays "(unchanged)" unless a box is still checked after the first Label3 press, whose
        // number is then named.
        noneWord = "(unchanged)";
        for (int i = 2; i <= 18; ++i)
            if (Box(dialog, i)->isChecked())
                noneWord = "box " + std::to_string(i) + " still checked";
        Click(Child<ClickLabel>(dialog, "Label3"));
        dialog->Button2Click();
        allWord = dialog->Chosen().fields;
        // With all 17 boxes checked the codes run 1..17; unchecking chk13..chk18 leaves the
        // default 1..11.
        for (int i = 13; i <= 18; ++i)
            Box(dialog, i)->setChecked(false);
        dialog->Button2Click();
        defaultWord = dialog->Chosen().fields;
        // Rejecting closes the dialog without exporting.
        dialog->reject();
    });
    Click(h.Find<QPushButton>("btnexport"));
    EXPECT_EQ(extra, (QStringList{QStringLiteral("邮箱"), QStringLiteral("邮编"), QStringLiteral("网址"),
                                  QStringLiteral("员工人数"), QStringLiteral("成立日期"),
                                  QStringLiteral("法人代表")}));
    EXPECT_EQ(noneWord, "(unchanged)");
    EXPECT_EQ(allWord, ",1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,");
    EXPECT_EQ(defaultWord, ",1,2,3,4,5,6,7,8,9,10,11,");
}

// Only chk2 (公司名称), chk13 (邮箱) and chk18 (法人代表) are exported as CSV, and the chooser is told no
// spreadsheet is offered.
TEST_F(ExportChoice, CsvWithTheEmailAndLegalRepresentative) {
    Export([](Tfmformat* dialog) {
        Child<QRadioButton>(dialog, "rbcsv")->setChecked(true);
        Child<QRadioButton>(dialog, "RadioButton3")->setChecked(true);
        Click(Child<ClickLabel>(dialog, "Label3"));
        Box(dialog, 2)->setChecked(true);
        Box(dialog, 13)->setChecked(true);
        Box(dialog, 18)->setChecked(true);
    });
    EXPECT_FALSE(offeredSpreadsheet);
    EXPECT_EQ(LastMsgText(), "数据导出成功！\n已导出 2 条记录\n文件：" + h.dir.file("out.csv"));
    // A UTF-8 mark, then the header and one CRLF-ended line per record; 甲公司 has no email or legal
    // representative, so its last two fields are empty.
    EXPECT_EQ(ReadFileBytes(h.dir.file("out.csv")),
              "\xEF\xBB\xBF公司名称,邮箱,法人代表\r\n乙公司,li@yi.cn,李四\r\n甲公司,,\r\n");
}

TEST_F(ExportChoice, TheFileNameDecidesTheFormat) {
    // CSV chosen in the dialog, but the file is named .txt: the GB18030 text it names.
    chosenFile = "named.txt";
    Export([](Tfmformat* dialog) {
        Child<QRadioButton>(dialog, "rbcsv")->setChecked(true);
        Child<QRadioButton>(dialog, "RadioButton3")->setChecked(true);
    });
    const std::string bytes = ReadFileBytes(h.dir.file("named.txt"));
    // The opening bytes are the text format's encoding, with no UTF-8 mark, although CSV was
    // chosen.
    EXPECT_EQ(bytes.substr(0, 8), "\xB9\xAB\xCB\xBE\xC3\xFB\xB3\xC6");

    // A name with no known ending gets the format chosen in the dialog.
    chosenFile = "plain.dat";
    Export([](Tfmformat* dialog) {
        Child<QRadioButton>(dialog, "rbcsv")->setChecked(true);
        Child<QRadioButton>(dialog, "RadioButton3")->setChecked(true);
    });
    // The UTF-8 mark shows the CSV chosen in the dialog was kept.
    EXPECT_EQ(ReadFileBytes(h.dir.file("plain.dat")).substr(0, 3), "\xEF\xBB\xBF");
}

} // namespace
} // namespace kavo::test
