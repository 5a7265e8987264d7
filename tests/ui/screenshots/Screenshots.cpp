// Saves PNG pictures of the real window for people (README): the search tab, the history tab with a
// running card and its records, and each dialog. Run by scripts/screenshots.sh under Xvfb.
#include "FixtureMarketplace.h"
#include "TempAppDir.h"
#include "ui/AppFont.h"
#include "ui/ClickLabel.h"
#include "ui/HistoryPanel.h"
#include "ui/OptionDialogs.h"
#include "ui/ProgressWindows.h"
#include "ui/QtTranslations.h"
#include "ui/RecordListPanel.h"
#include "ui/SearchPanel.h"
#include "ui/SettingsDialog.h"
#include "ui/Tfmformat.h"
#include "ui/Tfmtask.h"
#include "ui/Tfpelmmain.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <iostream>
#include <memory>

namespace {

const QString kProgramTitle = QStringLiteral("kavo V1.0");

// Always runs the full `ms`: it processes events for 20 ms at a time and sleeps 5 ms between
// rounds.
void pump(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// Returns false on timeout. The condition is checked between pump(20) slices, so roughly every 25
// ms or more.
template <typename Done> bool pumpUntil(Done done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        pump(20);
    }
    return true;
}

void save(QWidget* widget, const QString& folder, const char* name) {
    widget->show();
    // 300 ms lets layout and painting settle. grab() renders the widget itself, without the window
    // frame.
    pump(300);
    const QString file = folder + QStringLiteral("/") + QString::fromUtf8(name) + QStringLiteral(".png");
    // The path is printed only when the PNG was written.
    if (widget->grab().save(file))
        std::cout << file.toStdString() << "\n";
}

// The screen where the window is, with whatever dialog stands over it.
void saveScreenOver(QWidget* window, const QString& folder, const char* name) {
    // Time for the window manager to frame the dialog and for both to repaint.
    pump(1000);
    const QRect area = window->frameGeometry();
    // Grabbing the screen area under the frame geometry, unlike grab(), also captures any dialog
    // standing over the window.
    const QPixmap picture = window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString file = folder + QStringLiteral("/") + QString::fromUtf8(name) + QStringLiteral(".png");
    if (picture.save(file))
        std::cout << file.toStdString() << "\n";
}

// Answers the export's dialogs: the field dialog is saved as it is, the result is photographed.
void exportWithPicture(kavo::Tfpelmmain& window, const QString& folder) {
    // Lives on the stack for the whole export and polls every 50 ms for whichever modal dialog is
    // open.
    QTimer answer;
    answer.setInterval(50);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* open = QApplication::activeModalWidget();
        if (auto* format = qobject_cast<kavo::Tfmformat*>(open)) {
            // The format dialog is left as it opened and closed through Button2.
            format->findChild<QPushButton*>(QStringLiteral("Button2"))->click();
        } else if (auto* box = qobject_cast<QMessageBox*>(open)) {
            // Stopped first, because saveScreenOver pumps events for a second, and that would fire
            // this handler again while the box is still open.
            answer.stop();
            saveScreenOver(&window, folder, "export-result");
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start();
    // The export's dialogs open from inside this call. The timer above answers them from their
    // nested event loops.
    window.btnexportClick();
    // Waits up to 30 s for the export to finish. A timeout is ignored and the run continues.
    pumpUntil([&] { return !window.Exporting(); }, 30000);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    kavo::ApplyChineseFont(app);
    kavo::InstallQtTranslations(app);
    // The first argument, when given, is the output folder; otherwise "screenshots" in the working
    // directory.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(folder);

    // Held by pointer so it can be replaced by a fresh folder for the first-start picture.
    auto dir = std::make_unique<kavo::test::TempAppDir>();
    kavo::test::FixtureMarketplace market;
    market.ConfigureHosts();
    market.SetPageCount(3);
    market.SetDelay(std::chrono::milliseconds(20));

    auto owned = std::make_unique<kavo::Tfpelmmain>();
    kavo::Tfpelmmain& window = *owned;
    // The title comes from the executable's name; the pictures show the program's, not this one's.
    window.setWindowTitle(kProgramTitle);
    window.trayAvailable = true;
    window.show();
    auto* search = window.findChild<QWidget*>(QStringLiteral("tabsearch"));
    auto* edtkey = search->findChild<QLineEdit*>(QStringLiteral("edtkey"));
    auto* submit = search->findChild<QPushButton*>(QStringLiteral("Button1"));
    auto* cbopy = search->findChild<QComboBox*>(QStringLiteral("cbopy"));
    edtkey->setText(QStringLiteral("LED灯具"));
    // Index 19, or the last item when the box holds fewer.
    cbopy->setCurrentIndex(std::min(19, cbopy->count() - 1));
    save(&window, folder, "search");

    // Three tasks are submitted. With higher task IDs placed on top, index 1 below is the middle
    // card.
    submit->click();
    edtkey->setText(QStringLiteral("五金工具"));
    submit->click();
    edtkey->setText(QStringLiteral("服装,童装"));
    submit->click();
    auto* history = window.findChild<kavo::HistoryPanel*>(QStringLiteral("tabhis"));
    kavo::Tfmtask* card = history->Cards().at(1);
    card->SelMySelf();
    card->StartWork();
    auto* count = card->findChild<QLabel*>(QStringLiteral("lblcount"));
    // A whole page of records, and then some.
    pumpUntil([&] { return count->text().toInt() >= 34; }, 30000);
    save(&window, folder, "history");
    // Stopped before exporting, so the records do not change while they are written out.
    card->StopAndWait();
    pump(300);

    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir().mkpath(documents);
    // Every save goes to Documents under the suggested name plus ".xls". The bool argument is
    // ignored.
    window.SetSaveFileChooser([&](const QString& name, bool) {
        return documents + QStringLiteral("/") + name + QStringLiteral(".xls");
    });
    exportWithPicture(window, folder);

    { // the dialogs go before their owner
        kavo::Tfmformat format(&window);
        // Check boxes 2 to 12 are labelled with the record list's columns 0 to 10.
        for (int i = 0; i < 11; ++i)
            format.SetChkBox(i + 2, history->Records()->ColumnCaption(i));
        save(&format, folder, "dialog-export");
        kavo::Tfmdiss dedup(&window);
        save(&dedup, folder, "dialog-dedup");
        kavo::Tfmfm formatting(&window);
        save(&formatting, folder, "dialog-format");
        kavo::SettingsDialog settings(&window);
        save(&settings, folder, "dialog-settings");
        // Created with no owner window and with an empty text.
        kavo::Tfmwh wait;
        wait.ShowText(QString());
        save(&wait, folder, "window-wait");
        kavo::Tfmprocess processing(&window);
        processing.SetProgress(40);
        save(&processing, folder, "window-processing");
        kavo::Tfmupwin update(&window);
        update.SetProgress(60);
        save(&update, folder, "window-update");
    }
    window.bclose = true;
    owned.reset();

    // The first start of a fresh copy, before the marketplace addresses are known.
    dir.reset();
    // The new folder holds no marketplace addresses, so the window starts with its first-start
    // settings dialog.
    dir = std::make_unique<kavo::test::TempAppDir>();
    kavo::Tfpelmmain fresh;
    fresh.setWindowTitle(kProgramTitle);
    fresh.trayAvailable = true;
    fresh.show();
    // Waits up to 5 s for that dialog to become the active modal widget. The picture is taken
    // whether or not it appeared.
    pumpUntil(
        [] { return qobject_cast<kavo::SettingsDialog*>(QApplication::activeModalWidget()) != nullptr; },
        5000);
    saveScreenOver(&fresh, folder, "first-start-settings");
    fresh.bclose = true;
    return 0;
}
