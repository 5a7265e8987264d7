#pragma once

#include "store/TaskList.h"

#include <QWidget>

class QLabel;
class QTreeWidget;

namespace kavo {

class ClickLabel;

// The record list of the history tab: 28 rows a page and the paging strip under it.
class RecordListPanel : public QWidget {
    Q_OBJECT
public:
    explicit RecordListPanel(QWidget* parent);

    // Shows page `apage` of task `tid` (CuPage := apage) and recomputes the paging for its total. A page
    // that cannot be read leaves the list empty, is logged and is told to the user.
    void FreshLvlist(TTaskList& tasks, int tid, int apage);
    // The page count and the paging links for `rtcount` records.
    void FreshState(int rtcount);
    // A record that has just been stored, appended while the view holds fewer than 28 rows.
    void AppendLiveRow(const TTaskDeail& record);

    int RowCount() const;
    // The caption of column i (0 .. 10), the export's headings.
    QString ColumnCaption(int i) const;
    static constexpr int kColumns = 11;
    // "地址": takes whatever width the other columns leave.
    static constexpr int kAddressColumn = 6;

    int CuPage = 0;
    int PageCount = 0;

Q_SIGNALS:
    // A paging link asks for this page of the selected task.
    void pageRequested(int page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeWidget* lvlist_;
    ClickLabel* rzlblfirst_;
    ClickLabel* rzlblbefore_;
    ClickLabel* rzlblnext_;
    ClickLabel* rzlblend_;
    QLabel* rzlblcount_;

    void addRow(const TTaskDeail& record, bool faxAsStored);
    // Widths that fit each column's usual content, and a height that shows a whole page.
    void sizeColumns();
    void stretchAddressColumn();

    int addressMinWidth_ = 0;
};

} // namespace kavo
