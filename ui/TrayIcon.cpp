/*
 * Wraps the notification-area icon: a drawn program icon, a tooltip set through SetHint, and a
 * context menu whose two actions emit showRequested and exitRequested; a single or double click on
 * the icon also emits showRequested.
 */
#include "ui/TrayIcon.h"

#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace kavo {
namespace {

// Draws the icon at run time: a transparent 32×32 picture with an orange rounded square and a bold
// white "K" centred on it.
QIcon programIcon() {
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xE0, 0x8A, 0x34));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(20);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("K"));
    return QIcon(picture);
}

} // namespace

TrayIcon::TrayIcon(QObject* parent) : QObject(parent) {
    // menuOwner_ owns the menu; menu_ is only a plain pointer to the same object.
    menuOwner_ = std::make_unique<QMenu>();
    menu_ = menuOwner_.get();
    menu_->setObjectName(QStringLiteral("traymenu"));
    menu_->addAction(QStringLiteral("显示界面"), this, &TrayIcon::showRequested)
        ->setObjectName(QStringLiteral("N1"));
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("退出"), this, &TrayIcon::exitRequested)
        ->setObjectName(QStringLiteral("N3"));
    trayIcon1_ = new QSystemTrayIcon(programIcon(), this);
    trayIcon1_->setObjectName(QStringLiteral("TrayIcon1"));
    trayIcon1_->setContextMenu(menu_);
    connect(trayIcon1_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
            Q_EMIT showRequested();
    });
    // The icon is shown at once, whatever Available reports.
    trayIcon1_->show();
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::SetHint(const QString& hint) {
    trayIcon1_->setToolTip(hint);
}

void TrayIcon::Hide() {
    trayIcon1_->hide();
}

bool TrayIcon::Available() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace kavo
