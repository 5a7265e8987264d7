// The notice library: a timed, centred notice that does not block its caller, and a small window
// that shows an address. Loaded at run time by the desktop program; all texts are UTF-8.
#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Sizes the window to its contents, then, if asked, centres it on a visible owner's frame, or else
// on the primary screen's available area. When neither gives a valid rectangle, the window stays
// where it is.
void centreOn(QWidget* window, QWidget* owner, bool centred) {
    window->adjustSize();
    QRect area;
    if (owner && owner->isVisible())
        area = owner->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (centred && area.isValid())
        window->move(area.center() - window->rect().center());
}

} // namespace

// Exported with C linkage and default visibility, so the desktop program can resolve it by its
// plain name. The notice is its own window and deletes itself when closed, so the call returns at
// once and the caller owns nothing.
extern "C" __attribute__((visibility("default"))) void showdlgInfo(const char* text, bool centred,
                                                                   void* owner, int ms) {
    // Without an application object no widget can exist, so the call does nothing; a null text is
    // ignored the same way.
    if (!qApp || !text)
        return;
    auto* notice = new QLabel(QString::fromUtf8(text));
    notice->setObjectName(QStringLiteral("msgdlgNotice"));
    notice->setAttribute(Qt::WA_DeleteOnClose);
    // It shows without taking focus, as a frameless, topmost, tooltip-style window, so the
    // caller's window keeps the keyboard.
    notice->setAttribute(Qt::WA_ShowWithoutActivating);
    notice->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    notice->setAlignment(Qt::AlignCenter);
    notice->setMargin(18);
    notice->setStyleSheet(QStringLiteral("QLabel { background: #FFFBE6; border: 1px solid #E0A030;"
                                         " color: #333333; font-size: 14px; }"));
    centreOn(notice, static_cast<QWidget*>(owner), centred);
    notice->show();
    // A zero or negative time becomes one second; because the timer is tied to the notice, it is
    // dropped if the notice goes first.
    QTimer::singleShot(ms > 0 ? ms : 1000, notice, &QWidget::close);
}

extern "C" __attribute__((visibility("default"))) void ShowWebPop(const char* address) {
    // A null or empty address, or no application object, shows nothing.
    if (!qApp || !address || !*address)
        return;
    const QString url = QString::fromUtf8(address);
    auto* pop = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    pop->setObjectName(QStringLiteral("msgdlgWebPop"));
    pop->setAttribute(Qt::WA_DeleteOnClose);
    // Nobody owns the window: it goes with the program, not with the process.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, pop, [pop] { delete pop; });
    pop->setWindowTitle(QStringLiteral("消息"));
    auto* layout = new QVBoxLayout(pop);
    // The address is HTML-escaped in both the link target and its text, so characters like < or &
    // appear as written rather than as markup.
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(url.toHtmlEscaped()), pop);
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    link->setOpenExternalLinks(true);
    link->setWordWrap(true);
    layout->addWidget(link);
    auto* close = new QPushButton(QStringLiteral("关  闭"), pop);
    QObject::connect(close, &QPushButton::clicked, pop, &QWidget::close);
    layout->addWidget(close, 0, Qt::AlignRight);
    pop->resize(320, 160);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Placed at the bottom right of the primary screen's available area, 16 px from the right
        // edge and 48 px above the bottom.
        pop->move(area.right() - pop->width() - 16, area.bottom() - pop->height() - 48);
    }
    pop->show();
}
