/*
 * Installs Qt implementations of the program's UserInterface callbacks: message boxes, the wait
 * window, opening URLs and notices. A message box asked for on another thread is shown on the
 * application's thread, and the caller blocks until it is answered. The other actions are posted
 * there without waiting. The wait window is registered through SetGuiWaitWindow and held by a
 * QPointer, so calls made after it is destroyed do nothing.
 */
#include "ui/GuiUserInterface.h"

#include "common/Messages.h"
#include "common/UserInterface.h"
#include "extras/TPlugin.h"
#include "ui/ProgressWindows.h"
#include "ui/QtText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QUrl>

namespace kavo {
namespace {

QPointer<Tfmwh>& waitWindow() {
    // A QPointer becomes null when its window is destroyed, which makes showWait and hideWait do
    // nothing afterwards.
    static QPointer<Tfmwh> wait;
    return wait;
}

int showBox(const std::string& text, const std::string& caption, int kind, const std::string& action = {}) {
    // Owned by no window and on top of all: the exit question must not open behind other programs'
    // windows while the main window is hidden in the notification area.
    QMessageBox box;
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setObjectName(QStringLiteral("kavoMsgBox"));
    box.setWindowTitle(Q(caption));
    box.setText(Q(text));
    switch (kind) {
    case kMsgInfo:
        box.setIcon(QMessageBox::Information);
        break;
    case kMsgWarning:
        box.setIcon(QMessageBox::Warning);
        break;
    case kMsgError:
        box.setIcon(QMessageBox::Critical);
        break;
    case kMsgQuestion:
        box.setIcon(QMessageBox::Question);
        break;
    default:
        // An unknown kind returns 0 without showing anything.
        return 0;
    }
    if (kind == kMsgQuestion) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    if (auto* cancel = box.button(QMessageBox::Cancel))
        cancel->setText(QStringLiteral("取消"));
    // The action button can be added to any kind of box. Clicking it returns kAnswerAction before
    // the other answers are considered.
    QPushButton* actionButton = action.empty() ? nullptr : box.addButton(Q(action), QMessageBox::ActionRole);
    const int answer = box.exec();
    if (actionButton && box.clickedButton() == actionButton)
        return kAnswerAction;
    // Plain notices always answer 0 unless the action button was clicked.
    if (kind != kMsgQuestion)
        return 0;
    // Cancel is also the escape button, so Esc or closing a question counts as kAnswerCancel.
    return answer == QMessageBox::Cancel ? kAnswerCancel : kAnswerOk;
}

int guiShowMsg(const std::string& text, const std::string& caption, int kind,
               const std::string& action = {}) {
    QCoreApplication* app = QCoreApplication::instance();
    // With no application object nothing is shown: questions count as cancelled and the other
    // kinds as 0.
    if (!app)
        return kind == kMsgQuestion ? kAnswerCancel : 0;
    if (QThread::currentThread() == app->thread())
        return showBox(text, caption, kind, action);
    // This default stays in place if the queued call never runs.
    int answer = kind == kMsgQuestion ? kAnswerCancel : 0;
    QMetaObject::invokeMethod(
        app, [&] { answer = showBox(text, caption, kind, action); }, Qt::BlockingQueuedConnection);
    return answer;
}

template <typename F> void onMainThread(F work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread())
        work();
    else
        PostToThread(app, std::move(work));
}

} // namespace

void SetGuiWaitWindow(Tfmwh* wait) {
    waitWindow() = wait;
}

void InstallGuiUserInterface(TPlugin* plugin) {
    UserInterface ui;
    ui.showMsg = [](const std::string& text, const std::string& caption, int kind) {
        return guiShowMsg(text, caption, kind);
    };
    ui.showMsgWithAction = guiShowMsg;
    ui.showWait = [](const std::string& text) {
        // The text is captured by copy, since the work may run after the caller has returned.
        onMainThread([text] {
            if (Tfmwh* wait = waitWindow())
                wait->ShowText(Q(text));
        });
    };
    ui.hideWait = [] {
        onMainThread([] {
            if (Tfmwh* wait = waitWindow())
                wait->hide();
        });
    };
    ui.openUrl = [](const std::string& url) {
        onMainThread([url] { QDesktopServices::openUrl(QUrl(Q(url))); });
    };
    ui.showNotice = [plugin](const std::string& text, int milliseconds) {
        onMainThread([plugin, text, milliseconds] {
            // Without a plugin the notice becomes a plain information box, and `milliseconds` goes
            // unused.
            if (plugin)
                plugin->FShowdlgInfo(text, milliseconds, true);
            else
                ShowMsg(text, "提示", kMsgInfo);
        });
    };
    InstallUserInterface(std::move(ui));
}

} // namespace kavo
