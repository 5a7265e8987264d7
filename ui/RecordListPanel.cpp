/*
 * Shows one page of stored records in an eleven-column list with a paging strip below it. The
 * constructor builds the list and sizes each column to a typical value. The address column fills
 * whatever width is left, both when the viewport is resized (through the event filter) and when
 * another column is resized. FreshLvlist clears the list, adds the rows of one page and then calls
 * FreshState, which derives the page count and enables the links. The links only emit
 * pageRequested, so loading that page is left to the caller; AppendLiveRow adds newly stored
 * records while the page is not yet full.
 */
#include "ui/RecordListPanel.h"

#include "common/Error.h"
#include "common/Global.h"
#include "common/UserInterface.h"
#include "ui/ClickLabel.h"
#include "ui/QtText.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace kavo {
namespace {

// The order of kColumnsShown is the column order: addRow fills its cells in the same order, and
// kColumns and kAddressColumn rely on its eleven entries having "地址" at index 6.
struct Column {
    const char* caption;
    // What the column usually holds; its start width fits this whole.
    const char* usual;
};
constexpr Column kColumnsShown[] = {{"公司名称", "深圳市宝安区某某电子科技有限公司"},
                                    {"联系人", "欧阳先生"},
                                    {"职位", "销售经理"},
                                    {"电话", "86 0755 12345678"},
                                    {"手机", "86 13912345678"},
                                    {"传真", "86 0755 12345678"},
                                    {"地址", "广东省深圳市宝安区"},
                                    {"企业类型", "私营有限责任公司"},
                                    {"主营产品", "LED灯具"},
                                    {"主营行业", "照明工业"},
                                    {"注册资本", "1000万元"}};

// Cells too narrow for their text show it whole in a tooltip.
class WholeTextTipDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Handles only tooltip events. It measures the room the style gives the cell's text and shows
    // the whole text when the text is wider, e.g. a 320-pixel name in a 250-pixel text area.
    // Otherwise it hides any tip still showing from another cell. Passing option.rect makes Qt
    // drop the tip once the pointer leaves this cell, and returning true marks the event handled
    // either way.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QStyle* style = view->style();
        const int room = style->subElementRect(QStyle::SE_ItemViewItemText, &item, view).width();
        if (!item.text.isEmpty() && item.fontMetrics.horizontalAdvance(item.text) > room)
            QToolTip::showText(event->globalPos(), item.text, view->viewport(), option.rect);
        else
            QToolTip::hideText();
        return true;
    }
};

} // namespace

RecordListPanel::RecordListPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    lvlist_ = new QTreeWidget(this);
    lvlist_->setObjectName(QStringLiteral("lvlist"));
    lvlist_->setRootIsDecorated(false);
    lvlist_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvlist_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvlist_->setUniformRowHeights(true);
    lvlist_->setColumnCount(kColumns);
    QStringList captions;
    for (const Column& column : kColumnsShown)
        captions << Q(column.caption);
    lvlist_->setHeaderLabels(captions);
    lvlist_->setItemDelegate(new WholeTextTipDelegate(lvlist_));
    lvlist_->setTextElideMode(Qt::ElideRight);
    // The last column is not stretched, because the address column is the one that takes the spare
    // width.
    lvlist_->header()->setStretchLastSection(false);
    // Viewport resizes reach eventFilter, which stretches the address column again.
    lvlist_->viewport()->installEventFilter(this);
    sizeColumns();
    // Resizing any other column recomputes the address width. The address column itself is
    // skipped, because stretchAddressColumn resizes it and would otherwise re-enter through this
    // signal.
    connect(lvlist_->header(), &QHeaderView::sectionResized, this, [this](int column) {
        if (column != kAddressColumn)
            stretchAddressColumn();
    });
    layout->addWidget(lvlist_, 1);

    auto* strip = new QHBoxLayout;
    rzlblfirst_ = MakeLinkLabel(QStringLiteral("首页"), QStringLiteral("rzlblfirst"), this);
    rzlblbefore_ = MakeLinkLabel(QStringLiteral("上一页"), QStringLiteral("rzlblbefore"), this);
    rzlblnext_ = MakeLinkLabel(QStringLiteral("下一页"), QStringLiteral("rzlblnext"), this);
    rzlblend_ = MakeLinkLabel(QStringLiteral("尾页"), QStringLiteral("rzlblend"), this);
    rzlblcount_ = new QLabel(QStringLiteral("总页数"), this);
    rzlblcount_->setObjectName(QStringLiteral("rzlblcount"));
    rzlblcount_->setStyleSheet(QStringLiteral("QLabel { color: #0000FF; }"));
    strip->addStretch();
    // The links start disabled until FreshState knows the current page and the page count.
    for (ClickLabel* link : {rzlblfirst_, rzlblbefore_, rzlblnext_, rzlblend_}) {
        link->setEnabled(false);
        strip->addWidget(link);
        strip->addSpacing(8);
    }
    strip->addWidget(rzlblcount_);
    layout->addLayout(strip);

    connect(rzlblfirst_, &ClickLabel::clicked, this, [this] { Q_EMIT pageRequested(1); });
    // These page numbers stay in range because FreshState enables the previous link only when
    // CuPage > 1 and the next link only when CuPage < PageCount.
    connect(rzlblbefore_, &ClickLabel::clicked, this, [this] { Q_EMIT pageRequested(CuPage - 1); });
    connect(rzlblnext_, &ClickLabel::clicked, this, [this] { Q_EMIT pageRequested(CuPage + 1); });
    connect(rzlblend_, &ClickLabel::clicked, this, [this] { Q_EMIT pageRequested(PageCount); });
}

void RecordListPanel::sizeColumns() {
    const QFontMetrics metrics(lvlist_->font());
    // Room for the cell's margins on both sides, so that the usual content is not cut.
    const int padding =
        2 * lvlist_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lvlist_) + 12;
    for (int i = 0; i < kColumns; ++i) {
        // Each column gets the larger of its usual value's width and its caption's width plus 8
        // pixels, then the padding. E.g. a usual value of 180 px and a caption of 60 px give 180 +
        // padding.
        const int width = std::max(metrics.horizontalAdvance(Q(kColumnsShown[i].usual)),
                                   metrics.horizontalAdvance(Q(kColumnsShown[i].caption)) + 8);
        lvlist_->setColumnWidth(i, width + padding);
    }
    addressMinWidth_ = lvlist_->columnWidth(kAddressColumn);

    // A whole page of rows without a vertical scroll bar, below the header and above the horizontal
    // scroll bar that the columns need in a window of the default width.
    auto probe = std::make_unique<QTreeWidgetItem>(QStringList{QStringLiteral("公司")});
    // The probe row measures a real row height. It sits at index 0 because the list is still empty
    // when the constructor calls this. Taking it back returns it to the unique_ptr, which deletes
    // it, so the list is left empty.
    lvlist_->addTopLevelItem(probe.get());
    const int row = std::max(lvlist_->sizeHintForRow(0), metrics.height());
    lvlist_->takeTopLevelItem(0);
    const int frame = 2 * lvlist_->frameWidth();
    const int scrollBar = lvlist_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, lvlist_);
    lvlist_->setMinimumHeight(frame + lvlist_->header()->sizeHint().height() + TTaskList::kPageRows * row +
                              scrollBar);
}

// The address column gets the viewport width left after the other ten columns, but never less than
// its sized width. E.g. with a 1200 px viewport and 900 px of other columns it gets 300 px. If it
// had been sized at 250 px, a 1000 px viewport still gives it 250 px and the list scrolls
// sideways.
void RecordListPanel::stretchAddressColumn() {
    int others = 0;
    for (int i = 0; i < kColumns; ++i)
        if (i != kAddressColumn)
            others += lvlist_->columnWidth(i);
    lvlist_->setColumnWidth(kAddressColumn,
                            std::max(addressMinWidth_, lvlist_->viewport()->width() - others));
}

bool RecordListPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lvlist_->viewport() && event->type() == QEvent::Resize)
        stretchAddressColumn();
    // The event is passed on rather than consumed, so the viewport still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

QString RecordListPanel::ColumnCaption(int i) const {
    return lvlist_->headerItem()->text(i);
}

int RecordListPanel::RowCount() const {
    return lvlist_->topLevelItemCount();
}

void RecordListPanel::addRow(const TTaskDeail& record, bool faxAsStored) {
    // Listed pages hide fax values of three characters or fewer; live rows show them as stored.
    const std::string fax = faxAsStored || QString::fromStdString(record.tel3).size() > 3 ? record.tel3 : "";
    // The array holds pointers; fax points at the local filtered value, so the array is only valid
    // inside this call.
    const std::string* cells[] = {&record.comname, &record.lxr,  &record.job,  &record.tel,
                                  &record.tel2,    &fax,         &record.addr, &record.qytype,
                                  &record.zycp,    &record.zyhy, &record.zczy};
    // Constructing the item with the list as parent appends it as the last top-level row.
    auto* item = new QTreeWidgetItem(lvlist_);
    for (int i = 0; i < kColumns; ++i)
        item->setText(i, Q(*cells[i]));
}

void RecordListPanel::FreshLvlist(TTaskList& tasks, int tid, int apage) {
    // CuPage is set before the read so that FreshState shows the requested page, on failure as
    // well.
    CuPage = apage;
    lvlist_->clear();
    int total = 0;
    try {
        // total is handed to GetDeail, and its value afterwards is taken as the task's record
        // count for the paging.
        for (const auto& record : tasks.GetDeail(tid, apage, total))
            addRow(*record, false);
    } catch (const KavoError& error) {
        // An unreadable list is not an empty one: say so rather than show a task without records.
        lvlist_->clear();
        total = 0;
        FreshState(total);
        ShowFailure(std::string("读取记录失败：") + error.what());
        return;
    }
    FreshState(total);
}

void RecordListPanel::FreshState(int rtcount) {
    // Rounds up. If kPageRows is 28, then 57 records give (57 + 27) / 28 = 3 pages, 56 give 2, and
    // 0 give 0, in which case the next and last links stay disabled.
    PageCount = (rtcount + TTaskList::kPageRows - 1) / TTaskList::kPageRows;
    rzlblcount_->setText(QStringLiteral("总页数：%1/%2").arg(CuPage).arg(PageCount));
    rzlblfirst_->setEnabled(CuPage > 1);
    rzlblbefore_->setEnabled(CuPage > 1);
    rzlblnext_->setEnabled(CuPage < PageCount);
    rzlblend_->setEnabled(CuPage < PageCount);
}

void RecordListPanel::AppendLiveRow(const TTaskDeail& record) {
    // This only fills up the shown page. Once the page holds kPageRows rows, further live records
    // are not listed. Listed live rows show the fax exactly as stored, short values included.
    if (RowCount() < TTaskList::kPageRows)
        addRow(record, true);
}

} // namespace kavo
