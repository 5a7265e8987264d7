/*
 * Provides the program's wait and progress windows and the helper that centres them. Tfmwh shows a
 * text over a strip that a timer animates only while the window is visible. Tfmprocess and
 * Tfmupwin are dialogs with 0–100 progress bars that resist closing: the first only hides, and the
 * second ignores every close. Tfmprowait shows export progress against a row count and destroys
 * itself when closed, including by Esc. Every window positions itself through CentreOver.
 */
#include "ui/ProgressWindows.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace kavo {
namespace {

// The moving strip under the wait text: four frames of a block travelling along a track.
class WaitStrip : public QWidget {
public:
    explicit WaitStrip(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("Image1"));
        setFixedSize(190, 14);
    }
    void advance() {
        // The frame cycles 0, 1, 2, 3, 0, and update schedules a repaint with the new block
        // position.
        frame_ = (frame_ + 1) % 4;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0xE8, 0xE8, 0xE8));
        painter.setPen(QColor(0xB0, 0xB0, 0xB0));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        // With width 190 the block is 47 px wide; frame 2 fills x 96, y 2, 43 × 10, which is the
        // slot inset by 2 px on each side.
        const int block = width() / 4;
        painter.fillRect(QRect(frame_ * block + 2, 2, block - 4, height() - 4), QColor(0x3C, 0x8D, 0xDC));
    }

private:
    int frame_ = 0;
};

} // namespace

void CentreOver(QWidget* window, QWidget* owner) {
    // Uses the owner's frame when the owner is visible and otherwise the primary screen's
    // available area. With no screen the area stays invalid and the window is not moved.
    QRect area;
    if (owner && owner->isVisible())
        area = owner->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

Tfmwh::Tfmwh(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      animation_(new QTimer(this)) {
    setObjectName(QStringLiteral("fmwh"));
    setFixedSize(289, 116);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* pnl = new QFrame(this);
    pnl->setObjectName(QStringLiteral("pnl"));
    pnl->setFrameStyle(QFrame::Panel | QFrame::Raised);
    outer->addWidget(pnl);
    auto* layout = new QVBoxLayout(pnl);
    label1_ = new QLabel(QStringLiteral("正在处理数据，请稍后..."), pnl);
    label1_->setObjectName(QStringLiteral("Label1"));
    label1_->setAlignment(Qt::AlignCenter);
    layout->addWidget(label1_);
    auto* strip = new WaitStrip(pnl);
    layout->addWidget(strip, 0, Qt::AlignHCenter);
    // A 150 ms tick gives a 600 ms cycle; showEvent starts the timer and hideEvent stops it, so a
    // hidden window does not tick.
    animation_->setInterval(150);
    connect(animation_, &QTimer::timeout, strip, &WaitStrip::advance);
}

void Tfmwh::ShowText(const QString& text) {
    // An empty text falls back to the default "正在处理数据，请稍后...".
    label1_->setText(text.isEmpty() ? QStringLiteral("正在处理数据，请稍后...") : text);
    // Centred on the screen each time it is shown, whatever its parent.
    CentreOver(this, nullptr);
    show();
    raise();
}

void Tfmwh::showEvent(QShowEvent* event) {
    animation_->start();
    QWidget::showEvent(event);
}

void Tfmwh::hideEvent(QHideEvent* event) {
    animation_->stop();
    QWidget::hideEvent(event);
}

Tfmprocess::Tfmprocess(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("fmprocess"));
    setWindowTitle(QStringLiteral("正在处理，请稍后..."));
    setFixedSize(346, 103);
    auto* outer = new QVBoxLayout(this);
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    outer->addWidget(panel);
    auto* layout = new QVBoxLayout(panel);
    auto* label1 = new QLabel(QStringLiteral("处理中，请稍后..."), panel);
    label1->setObjectName(QStringLiteral("Label1"));
    progressBar1_ = new QProgressBar(panel);
    progressBar1_->setObjectName(QStringLiteral("ProgressBar1"));
    progressBar1_->setRange(0, 100);
    progressBar1_->setValue(0);
    layout->addWidget(label1);
    layout->addWidget(progressBar1_);
    CentreOver(this, owner);
}

void Tfmprocess::SetProgress(int percent) {
    progressBar1_->setValue(percent);
}

void Tfmprocess::closeEvent(QCloseEvent* event) {
    // Ignoring the close event keeps the dialog alive and only hides it; reject does the same for
    // Esc, so the object stays for reuse until its owner deletes it.
    event->ignore();
    hide();
}

void Tfmprocess::reject() {
    hide();
}

Tfmprowait::Tfmprowait(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("fmprowait"));
    // Closing, whether by Esc or by close(), destroys the window.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(340, 99);
    auto* outer = new QVBoxLayout(this);
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);
    auto* layout = new QVBoxLayout(panel);
    auto* lblinfo = new QLabel(QStringLiteral("正在处理数据，请稍后..."), panel);
    lblinfo->setObjectName(QStringLiteral("lblinfo"));
    pro_ = new QProgressBar(panel);
    pro_->setObjectName(QStringLiteral("pro"));
    // The maximum keeps the progress bar's default until SetMaximum gives it the row count.
    pro_->setMinimum(0);
    layout->addWidget(lblinfo);
    layout->addWidget(pro_);
    CentreOver(this, owner);
}

void Tfmprowait::SetMaximum(int rows) {
    pro_->setMaximum(rows);
}

void Tfmprowait::SetPosition(int row) {
    pro_->setValue(row);
}

void Tfmprowait::keyPressEvent(QKeyEvent* event) {
    // Esc closes the window, which deletes it; every other key goes to the base class.
    if (event->key() == Qt::Key_Escape)
        close();
    else
        QWidget::keyPressEvent(event);
}

Tfmupwin::Tfmupwin(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("fmupwin"));
    setWindowTitle(QStringLiteral("程序正在升级..."));
    setFixedSize(424, 83);
    auto* layout = new QVBoxLayout(this);
    auto* label1 = new QLabel(QStringLiteral("正在升级中，请稍后..."), this);
    label1->setObjectName(QStringLiteral("Label1"));
    pro1_ = new QProgressBar(this);
    pro1_->setObjectName(QStringLiteral("pro1"));
    pro1_->setRange(0, 100);
    layout->addWidget(label1);
    layout->addWidget(pro1_);
    CentreOver(this, nullptr);
}

void Tfmupwin::SetProgress(int percent) {
    pro1_->setValue(percent);
}

void Tfmupwin::closeEvent(QCloseEvent* event) {
    // With the close event ignored here and reject empty, neither the title bar nor Esc can
    // dismiss the window; only code can hide or delete it.
    event->ignore();
}

void Tfmupwin::reject() {}

} // namespace kavo
