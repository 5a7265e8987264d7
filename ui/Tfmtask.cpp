/*
 * Builds one task card: a fixed-height frame of labels over two background pictures, with play and
 * stop icons sharing one spot. SetTask hands the task to a TaskCard child whose stateChanged and
 * countChanged signals refresh the labels, and every action is forwarded to that TaskCard and does
 * nothing before SetTask. Presses on the labels go through the card's event filter and make it the
 * selected card among its siblings.
 */
#include "ui/Tfmtask.h"

#include "common/Global.h"
#include "common/UserInterface.h"
#include "ui/CardPictures.h"
#include "ui/ClickLabel.h"
#include "ui/QtText.h"

#include <QLabel>
#include <QMouseEvent>

namespace kavo {
namespace {

// Gives each label an 11-pixel Tahoma font, sets its text colour through the palette's WindowText
// role, then sizes it to its text at the given position.
QLabel* makeLabel(QWidget* parent, const char* name, const char* text, QPoint at, QColor colour, bool bold) {
    auto* label = new QLabel(Q(text), parent);
    label->setObjectName(Q(name));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->move(at);
    label->adjustSize();
    return label;
}

} // namespace

Tfmtask::Tfmtask(QWidget* parent) : QFrame(parent) {
    resize(451, 72);
    setMinimumHeight(72);
    setMaximumHeight(72);
    imghit_ = new QLabel(this);
    imghit_->setObjectName(QStringLiteral("imghit"));
    imgbg_ = new QLabel(this);
    imgbg_->setObjectName(QStringLiteral("imgbg"));
    lblname_ = makeLabel(this, "lblname", "我的任务", {28, 15}, Qt::black, true);
    lblcon_ = makeLabel(this, "lblcon", "采集任务", {28, 38}, QColor(0x80, 0x80, 0x80), false);
    lbldate_ = makeLabel(this, "lbldate", "2015-10-20 16:20", {152, 15}, QColor(0x80, 0x80, 0x80), false);
    label4_ = makeLabel(this, "Label4", "采集数量", {152, 38}, Qt::black, false);
    lblsum_ = makeLabel(this, "lblsum", "1000000", {228, 56}, QColor(0x00, 0x80, 0x00), false);
    lblsum_->setFixedWidth(52);
    lblsum_->hide();
    lblcount_ = makeLabel(this, "lblcount", "111", {206, 38}, QColor(0xE0, 0x8A, 0x34), true);
    lblcount_->setFixedWidth(65);
    imgplay_ = new ClickLabel(QString(), this);
    imgplay_->setObjectName(QStringLiteral("imgplay"));
    imgplay_->setPixmap(PlayIcon());
    imgplay_->setGeometry(7, 16, 12, 12);
    imgplay_->setToolTip(QStringLiteral("开始任务"));
    imgstop_ = new ClickLabel(QString(), this);
    imgstop_->setObjectName(QStringLiteral("imgstop"));
    imgstop_->setPixmap(StopIcon());
    // Both icons sit on the same 12×12 spot; showIcons makes exactly one of them visible.
    imgstop_->setGeometry(7, 16, 12, 12);
    imgstop_->setToolTip(QStringLiteral("停止任务"));
    showIcons(false);

    // Presses on these labels reach eventFilter, which selects the card; the two icons are not
    // filtered and act only through their clicked signals.
    for (QLabel* label : {imghit_, imgbg_, lblname_, lblcon_, lbldate_, label4_, lblsum_, lblcount_})
        label->installEventFilter(this);
    // Play selects this card first, so the task being started is the selected one.
    connect(imgplay_, &ClickLabel::clicked, this, [this] {
        SelMySelf();
        StartWork();
    });
    connect(imgstop_, &ClickLabel::clicked, this, &Tfmtask::StopWork);
}

Tfmtask::~Tfmtask() = default;

void Tfmtask::SetTask(TTaskList& tasks, std::unique_ptr<TTaskInfo> task, int maxCount) {
    if (!task)
        return;
    // Counts and date are read before the task is moved into the TaskCard, after which `task` is
    // empty.
    lblcount_->setText(QString::number(task->getcount));
    lblsum_->setText(QString::number(task->taskcount));
    lbldate_->setText(Q(FormatLocalSeconds(task->adddate)));
    lbldate_->adjustSize();
    card_ = new TaskCard(tasks, std::move(task), this);
    card_->iMaxCount = maxCount;
    connect(card_, &TaskCard::stateChanged, this, &Tfmtask::showState);
    // A count change updates only the count label; showState is not rerun for it.
    connect(card_, &TaskCard::countChanged, this, [this](int getcount) {
        lblcount_->setText(QString::number(getcount));
        Q_EMIT countChanged(getcount);
    });
    showState();
}

void Tfmtask::showState() {
    lblname_->setText(Q(card_->NameText()));
    lblname_->adjustSize();
    lblcon_->setText(Q(card_->StatusText()));
    lblcon_->adjustSize();
    setToolTip(Q(card_->SummaryText()));
    showIcons(card_->ShowsStopIcon());
}

// Both background pictures are redrawn at the new size and restacked: imgbg_ directly under
// lblname_ and imghit_ under imgbg_, so labels and icons stay on top and the highlight shows only
// where imgbg_ is hidden.
void Tfmtask::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    imghit_->setGeometry(rect());
    imgbg_->setGeometry(rect());
    imghit_->setPixmap(CardBackground(size(), true));
    imgbg_->setPixmap(CardBackground(size(), false));
    imghit_->lower();
    imgbg_->stackUnder(lblname_);
    imghit_->stackUnder(imgbg_);
}

// Just before Qt shows a tooltip, the summary is read fresh from the TaskCard, so it includes
// counts gathered since the last state change.
bool Tfmtask::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && card_)
        setToolTip(Q(card_->SummaryText()));
    return QFrame::event(event);
}

bool Tfmtask::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        // A left press on the date label does not select the card; a right press on any filtered
        // label does.
        const bool left = press->button() == Qt::LeftButton && watched != lbldate_;
        if (left || press->button() == Qt::RightButton)
            SelMySelf();
    }
    return QFrame::eventFilter(watched, event);
}

// Walks the parent's children and, for each Tfmtask, sets BSelected and shows the highlight or
// clears it and shows the plain background; a sibling counts as this card when its object name
// equals this one's, and only such cards emit selectedTask. Example: with cards a, b, c, clicking
// b highlights b and restores a and c.
void Tfmtask::SelMySelf() {
    imgbg_->hide();
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    for (QObject* child : parent->children()) {
        auto* card = qobject_cast<Tfmtask*>(child);
        if (!card)
            continue;
        if (card->objectName() == objectName()) {
            card->BSelected = true;
            card->imghit_->show();
            Q_EMIT card->selectedTask(card->TaskId());
        } else {
            card->BSelected = false;
            card->imghit_->hide();
            card->imgbg_->show();
        }
    }
}

void Tfmtask::showIcons(bool running) {
    imgstop_->setVisible(running);
    imgplay_->setVisible(!running);
}

bool Tfmtask::HasWorker() const {
    return card_ && card_->HasWorker();
}

void Tfmtask::StartWork() {
    if (card_)
        card_->StartWork();
}

void Tfmtask::PasueWork() {
    if (card_)
        card_->PasueWork();
}

void Tfmtask::StopWork() {
    if (card_)
        card_->StopWork();
}

void Tfmtask::StopAndWait() {
    if (card_)
        card_->AbortWork();
}

void Tfmtask::IncNum(int ipage) {
    if (card_)
        card_->IncNum(ipage);
}

} // namespace kavo
