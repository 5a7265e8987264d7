/*
 * Checks the record list's layout. A page of 28 records fits a default-sized window without a
 * vertical scroll bar. A cell gets a tooltip only when its text is cut. The address column takes
 * up the extra width of a wider window. A failed read is reported instead of showing an empty
 * list. The fixture stores 28 records with long text and gives only the first one a long address,
 * and TipAt sends a tooltip request to a cell and reads back what Qt shows.
 */
#include "UiHarness.h"

#include "common/UserInterface.h"
#include "ui/RecordListPanel.h"
#include "ui/Tfmtask.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QScrollBar>
#include <QToolTip>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace kavo::test {
namespace {

// This address is longer than the address column at the default width, so only row 0 gets an
// address tooltip.
const std::string kLongAddress = "广东省深圳市宝安区西乡街道固戍社区某某工业园第三栋四楼东侧";

struct RecordList : ::testing::Test {
    RecordList() {
        h.Submit("整页");
        id = h.TaskIdByName("整页");
        // 28 records fill one whole page, as the item count in the first test shows.
        for (int i = 0; i < 28; ++i) {
            TTaskDeail record;
            record.PID = id;
            record.rid = "page" + std::to_string(i);
            record.comname = "深圳市宝安区某某电子科技有限公司";
            record.lxr = "欧阳先生";
            record.job = "销售经理";
            record.tel = "86 0755 1234567" + std::to_string(i % 10);
            record.tel2 = "86 1391234567" + std::to_string(i % 10);
            record.tel3 = "86 0755 8765432" + std::to_string(i % 10);
            record.addr = i == 0 ? kLongAddress : "深圳市宝安区";
            h.window->Tasks().AddTaskDeail(record);
        }
        Click(Child<QLabel>(h.Card(id), "lblname"));
        // Pumping lets the list finish its layout before the tests measure it.
        PumpFor(std::chrono::milliseconds(50));
    }

    // The tooltip the list shows when the mouse rests on the cell, or "" when it shows none.
    QString TipAt(int row, int column) {
        // hideText can take effect late, so the loop waits until the tooltip is gone; otherwise
        // the tooltip of the previous cell could be read.
        QToolTip::hideText(); // after a short delay
        if (!PumpUntil([] { return !QToolTip::isVisible(); }))
            return QStringLiteral("(stuck)");
        const QPoint at = view->visualRect(view->model()->index(row, column)).center();
        // A ToolTip help event is what Qt sends when the mouse rests; it carries both viewport and
        // global positions of the cell's centre.
        QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    WindowHarness h;
    int id = 0;
    // This is initialized after h because members are set up in the order they are declared, and
    // the window must exist first.
    QTreeWidget* view = h.Find<QTreeWidget>("lvlist");
};

TEST_F(RecordList, AWholePageFitsTheDefaultWindowWithoutAVerticalScrollBar) {
    EXPECT_EQ(h.window->size(), QSize(1000, 650));
    ASSERT_EQ(view->topLevelItemCount(), 28);
    EXPECT_FALSE(view->verticalScrollBar()->isVisible());
    // The bottom of the last row lies inside the viewport, so no row is hidden.
    EXPECT_LE(view->visualItemRect(view->topLevelItem(27)).bottom(), view->viewport()->height());
}

TEST_F(RecordList, NamesAndPhonesShowWholeAndLongCellsInATooltip) {
    // No tooltip in columns 0 to 5 means none of them is cut at the default width.
    for (int column : {0, 1, 2, 3, 4, 5})
        EXPECT_EQ(TipAt(0, column), QString()) << "column " << column << " is cut";
    EXPECT_EQ(TipAt(0, RecordListPanel::kAddressColumn).toStdString(), kLongAddress);
    EXPECT_EQ(TipAt(1, RecordListPanel::kAddressColumn), QString());
}

TEST_F(RecordList, TheAddressColumnTakesTheRoomOfAWiderWindow) {
    const int before = view->columnWidth(RecordListPanel::kAddressColumn);
    h.window->resize(2000, 650);
    PumpFor(std::chrono::milliseconds(50));
    // The window grew by 1000 pixels, and more than 500 of them must go to the address column.
    EXPECT_GT(view->columnWidth(RecordListPanel::kAddressColumn), before + 500);
    // The header is exactly as long as the viewport, so the columns fill the width without a
    // horizontal scroll bar.
    EXPECT_EQ(view->header()->length(), view->viewport()->width());
    EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
    EXPECT_EQ(TipAt(0, RecordListPanel::kAddressColumn), QString()) << "wide enough now";

    h.window->resize(1000, 650);
    PumpFor(std::chrono::milliseconds(50));
    // Going back to the default width restores the address column's exact earlier width.
    EXPECT_EQ(view->columnWidth(RecordListPanel::kAddressColumn), before);
}

TEST_F(RecordList, AListThatCannotBeReadIsSaidSoNotShownEmpty) {
    ASSERT_EQ(view->topLevelItemCount(), 28);
    // Renaming the table makes the next read fail with SQLite's "no such table" error.
    h.window->Data().Exec("alter table tbl_list rename to tbl_gone");
    SetNextMsgAnswer(kAnswerOk);
    h.window->FreshLvlist(id, 1);
    EXPECT_EQ(view->topLevelItemCount(), 0);
    EXPECT_EQ(LastMsgText().rfind("读取记录失败：", 0), 0u) << LastMsgText();
    EXPECT_NE(LastMsgText().find("no such table"), std::string::npos) << LastMsgText();
    // After the failed read, the page label shows 1/0.
    EXPECT_EQ(h.Find<QLabel>("rzlblcount")->text(), QStringLiteral("总页数：1/0"));
}

} // namespace
} // namespace kavo::test
