/*
 * Starts the desktop program. It sets up the Qt application, its font and translations, and
 * returns 0 at once when the single-instance claim fails. Otherwise it shows the main window,
 * which that instance's frontRequested signal brings to front, and runs the event loop. A failure
 * while building the window is logged, shown to the user and exits 1.
 */
#include "common/Global.h"
#include "common/UserInterface.h"
#include "ui/AppFont.h"
#include "ui/QtTranslations.h"
#include "ui/SingleInstance.h"
#include "ui/Tfpelmmain.h"

#include <QApplication>

#include <exception>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Closing the window only hides it; the program lives on in the notification area.
    QApplication::setQuitOnLastWindowClosed(false);
    kavo::ApplyChineseFont(app);
    kavo::InstallQtTranslations(app);
    kavo::SingleInstance instance;
    // Runs before the window is built, so a second copy creates no window.
    if (!instance.Claim())
        return 0;
    try {
        kavo::Tfpelmmain window;
        QObject::connect(&instance, &kavo::SingleInstance::frontRequested, &window,
                         &kavo::Tfpelmmain::BringToFront);
        window.show();
        return QApplication::exec();
    } catch (const std::exception& error) {
        kavo::WriteLog(std::string("kavo could not start: ") + error.what());
        kavo::ShowMsg(std::string("程序无法启动：") + error.what(), "提示", kavo::kMsgError);
        return 1;
    }
}
