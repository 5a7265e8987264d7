/*
 * Builds the history tab. A fixed-width left column holds the task buttons above a scrolling stack
 * of task cards, and the record list fills the rest. The context menu's entries click the same
 * buttons, so each action reaches one slot either way. Cards are direct children of the stack
 * named "frmdata" plus the task ID. FindCard searches by that name, and AddTaskCard uses it to
 * refuse a second card for the same task. The pause button keeps its state in the "kavoTag"
 * property.
 */
#include "ui/HistoryPanel.h"

#include "ui/RecordListPanel.h"
#include "ui/Tfmtask.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kavo {
namespace {

QPushButton* makeButton(const char* caption, const char* name, QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QString::fromUtf8(name));
    return button;
}

} // namespace

HistoryPanel::HistoryPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tabhis"));
    auto* layout = new QHBoxLayout(this);
    // Narrow margins leave the record list room for a whole page at the default window size.
    layout->setContentsMargins(4, 4, 4, 2);

    auto* pnllist = new QWidget(this);
    pnllist->setObjectName(QStringLiteral("pnllist"));
    pnllist->setFixedWidth(282);
    auto* left = new QVBoxLayout(pnllist);
    left->setContentsMargins(0, 0, 0, 0);
    auto* buttons = new QGridLayout;
    btnstart_ = makeButton("开始", "btnstart", pnllist);
    btnpause_ = makeButton("暂停", "btnpause", pnllist);
    // Starts at 0 to match the 暂停 caption. SetPauseTag keeps the caption and the tag together.
    btnpause_->setProperty("kavoTag", 0);
    speedButton3_ = makeButton("结束", "SpeedButton3", pnllist);
    btnDelte_ = makeButton("删除", "btnDelte", pnllist);
    btnexport_ = makeButton("导出数据", "btnexport", pnllist);
    speedButton2_ = makeButton("名录去重", "SpeedButton2", pnllist);
    speedButton6_ = makeButton("名录格式化", "SpeedButton6", pnllist);
    buttons->addWidget(btnstart_, 0, 0);
    buttons->addWidget(btnpause_, 0, 1);
    buttons->addWidget(speedButton3_, 0, 2);
    buttons->addWidget(btnDelte_, 0, 3);
    auto* second = new QHBoxLayout;
    second->addWidget(btnexport_);
    second->addWidget(speedButton2_);
    second->addWidget(speedButton6_);
    buttons->addLayout(second, 1, 0, 1, 4);
    left->addLayout(buttons);

    scrlbx1_ = new QScrollArea(pnllist);
    scrlbx1_->setObjectName(QStringLiteral("scrlbx1"));
    scrlbx1_->setFrameShape(QFrame::NoFrame);
    scrlbx1_->setWidgetResizable(true);
    scrlbx1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent. setWidget() below makes the scroll area its owner.
    stack_ = new QWidget;
    stack_->setObjectName(QStringLiteral("scrlbx1cards"));
    stackLayout_ = new QVBoxLayout(stack_);
    stackLayout_->setContentsMargins(0, 0, 0, 0);
    stackLayout_->setSpacing(1);
    // The trailing stretch keeps the cards packed at the top. Cards are inserted at indices before
    // it.
    stackLayout_->addStretch();
    scrlbx1_->setWidget(stack_);
    left->addWidget(scrlbx1_, 1);
    layout->addWidget(pnllist);

    poptask_ = new QMenu(this);
    poptask_->setObjectName(QStringLiteral("poptask"));
    // The menu calls click(), so the buttons' clicked() signals reach the same slots as a mouse
    // press.
    poptask_->addAction(QStringLiteral("开始搜索"), btnstart_, &QPushButton::click);
    poptask_->addAction(QStringLiteral("暂停搜索"), btnpause_, &QPushButton::click);
    poptask_->addAction(QStringLiteral("结束搜索"), speedButton3_, &QPushButton::click);
    poptask_->addAction(QStringLiteral("删除任务"), btnDelte_, &QPushButton::click);
    poptask_->addAction(QStringLiteral("导出数据"), btnexport_, &QPushButton::click);
    // A right press has already selected the card under the mouse when the menu opens.
    stack_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(stack_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { poptask_->popup(stack_->mapToGlobal(at)); });

    records_ = new RecordListPanel(this);
    layout->addWidget(records_, 1);

    connect(btnstart_, &QPushButton::clicked, this, &HistoryPanel::btnstartClicked);
    connect(btnpause_, &QPushButton::clicked, this, &HistoryPanel::btnpauseClicked);
    connect(speedButton3_, &QPushButton::clicked, this, &HistoryPanel::SpeedButton3Clicked);
    connect(btnDelte_, &QPushButton::clicked, this, &HistoryPanel::btnDelteClicked);
    connect(btnexport_, &QPushButton::clicked, this, &HistoryPanel::btnexportClicked);
    connect(speedButton2_, &QPushButton::clicked, this, &HistoryPanel::SpeedButton2Clicked);
    connect(speedButton6_, &QPushButton::clicked, this, &HistoryPanel::SpeedButton6Clicked);
}

int HistoryPanel::PauseTag() const {
    // A missing property reads as 0.
    return btnpause_->property("kavoTag").toInt();
}

void HistoryPanel::SetPauseTag(int tag) {
    btnpause_->setProperty("kavoTag", tag);
    // Any nonzero tag shows 继续.
    btnpause_->setText(tag == 0 ? QStringLiteral("暂停") : QStringLiteral("继续"));
}

void HistoryPanel::SetExportEnabled(bool enabled) {
    btnexport_->setEnabled(enabled);
}

Tfmtask* HistoryPanel::AddTaskCard(TTaskList& tasks, std::unique_ptr<TTaskInfo> task) {
    // A null task, or an ID that already has a card, yields nullptr and creates nothing.
    if (!task || FindCard(task->ID))
        return nullptr;
    auto* card = new Tfmtask(stack_);
    card->setObjectName(QStringLiteral("frmdata%1").arg(task->ID));
    // Read before `task` is moved into the card.
    const int target = task->taskcount;
    card->SetTask(tasks, std::move(task), target);
    // Cards arrive newest first; each new one goes below those already shown, and a task submitted
    // later (a higher ID) goes on top.
    int at = 0;
    const QList<Tfmtask*> cards = Cards();
    // This skips every card with a higher ID. For example, with cards 9, 7, 5 shown top to bottom,
    // a new card 6 stops at index 2 and the list becomes 9, 7, 6, 5.
    while (at < cards.size() && cards[at] != card && cards[at]->TaskId() > card->TaskId())
        ++at;
    stackLayout_->insertWidget(at, card);
    card->show();
    Q_EMIT cardCreated(card);
    return card;
}

QList<Tfmtask*> HistoryPanel::Cards() const {
    QList<Tfmtask*> cards;
    for (int i = 0; i < stackLayout_->count(); ++i)
        if (auto* card = qobject_cast<Tfmtask*>(stackLayout_->itemAt(i)->widget()))
            cards << card;
    return cards;
}

Tfmtask* HistoryPanel::FindCard(int taskId) const {
    // Limited to direct children of the stack, so a nested widget with the same name cannot match.
    return stack_->findChild<Tfmtask*>(QStringLiteral("frmdata%1").arg(taskId), Qt::FindDirectChildrenOnly);
}

Tfmtask* HistoryPanel::SelectedCard() const {
    Tfmtask* selected = nullptr;
    for (Tfmtask* card : Cards())
        if (card->BSelected)
            selected = card;
    return selected;
}

} // namespace kavo
