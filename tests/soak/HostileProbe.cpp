// hostile_probe: the service's answers read the way the desktop program reads them, for bench/hostile.sh.
//   hostile_probe --dir DIR config        server selection and the configuration document, three attempts
//   hostile_probe --dir DIR contact       the contact reply, split into the contact window's fields
//   hostile_probe --dir DIR description   the description reply
// The service servers come from DIR/kavo.cfg. Prints what the user would see, one line each.
#include "common/Global.h"
#include "common/Messages.h"
#include "common/Settings.h"
#include "service/InfoPages.h"
#include "service/ServiceClient.h"
#include "service/ServiceServers.h"

#include <QCoreApplication>
#include <QTimer>

#include <iostream>
#include <memory>
#include <string>

using namespace kavo;

namespace {

int config(QCoreApplication& app) {
    MessageReceiver window([](int, MsgParam, MsgParam) -> MsgParam { return 0; });
    TServiceClient::FrontEnd frontEnd;
    frontEnd.setStatus = [](int panel, const std::string& text) {
        std::cout << "status panel " << panel << ": " << text << "\n";
    };
    frontEnd.showPopup = [] {};
    frontEnd.endProcess = [&app] {
        std::cout << "the program ends (configuration unreadable)\n";
        app.quit();
    };
    TServiceClient client(&window, frontEnd);
    client.Start();
    // A configuration that reads ends nothing: give it the time three attempts take, then stop.
    QTimer::singleShot(30000, &app, [&app] { app.quit(); });
    app.exec();
    std::cout << "attempts: " << client.Attempts() << "\n";
    return 0;
}

int infoPage(QCoreApplication& app, bool contact) {
    SetServiceBaseUrl(ServerCandidates().empty() ? std::string() : ServerCandidates().front());
    QObject owner;
    bool replied = false;
    auto fetch = FetchInfoPage(
        &owner, contact ? ContactPageUrl("p1") : DescriptionPageUrl(), [&](const std::string& body) {
            replied = true;
            if (contact) {
                ContactInfo info;
                if (ReadContactReply(body, info))
                    std::cout << "公司名：" << info.company << " | 联系人：" << info.person << " | 联系电话："
                              << info.tel << " | QQ：" << info.qq << "\n";
                else
                    std::cout << "reply ignored (" << SplitContactReply(body).size() << " fields)\n";
            } else {
                std::cout << "description: " << EscapedForLog(body) << "\n";
            }
            app.quit();
        });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (fetch->Finished() && !replied) {
            // The completion is queued before the thread says it finished: one more turn delivers it.
            QTimer::singleShot(100, &app, [&] {
                if (!replied)
                    std::cout << "no reply: the window keeps its loading text\n";
                app.quit();
            });
            poll.stop();
        }
    });
    poll.start(50);
    app.exec();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string dir, what;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else
            what = arg;
    }
    if (dir.empty() || (what != "config" && what != "contact" && what != "description")) {
        std::cerr << "usage: hostile_probe --dir DIR config|contact|description\n";
        return 2;
    }
    QCoreApplication app(argc, argv);
    SetAppPath(dir);
    LogEnabled = true;
    if (what == "config")
        return config(app);
    return infoPage(app, what == "contact");
}
