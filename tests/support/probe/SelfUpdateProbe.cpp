// A tiny client for the self-update test. The old build runs the real service path (server selection,
// configuration document, package download and its checks, hand-over); the new build only records that
// it ran. Exit codes of the old build: 0 handed over, 3 the package failed, 4 no update offered,
// 5 no configuration, 6 the updater did not take over.
#include "common/Global.h"
#include "common/Messages.h"
#include "service/AutoUpdate.h"
#include "service/ServiceClient.h"

#include <QCoreApplication>

#include <fstream>

using namespace kavo;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    LogEnabled = true;
    const std::string version = GetFileVersionStr(GetAppExePath());
    if (version != "1.0.0.1") {
        std::ofstream(GetAppPath() + "ran.txt", std::ios::binary | std::ios::trunc) << version;
        return 0;
    }
    MessageReceiver window([&](int msg, MsgParam wParam, MsgParam) -> MsgParam {
        if (msg != MSG_UPDATE)
            return 0;
        if (wParam == 5) {
            // Confirmed: quits as an exit would. Otherwise the client runs on: 6 tells the test.
            if (!HandOverToUpdater().confirmed)
                QCoreApplication::exit(6);
        } else if (wParam != 1 && wParam != 2) {
            QCoreApplication::exit(3);
        }
        return 0;
    });
    TServiceClient::FrontEnd frontEnd;
    frontEnd.setStatus = [](int panel, const std::string& text) {
        WriteLog("status " + std::to_string(panel) + ": " + text);
        if (panel == 1)
            QCoreApplication::exit(4); // configured without an update: nothing to hand over
    };
    frontEnd.endProcess = [] { QCoreApplication::exit(5); };
    TServiceClient client(&window, frontEnd);
    client.Start();
    return app.exec();
}
