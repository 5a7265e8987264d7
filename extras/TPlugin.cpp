/*
 * Loads the notice library once, in the constructor, and looks up its two entry points; the show
 * methods call through those pointers when they were found. If loading fails, the handle is
 * dropped and both pointers stay null. Notices then fall back to an information box, and web pops
 * do nothing.
 */
#include "extras/TPlugin.h"

#include "common/Global.h"
#include "common/UserInterface.h"
#include "ui/QtText.h"

namespace kavo {

QString TPlugin::LibraryBaseName() {
    return Q(GetAppFilesPath()) + QStringLiteral("MsgDlg");
}

TPlugin::TPlugin(QWidget* Ownen) : libHandle_(std::make_unique<QLibrary>(LibraryBaseName())), ownen_(Ownen) {
    if (!libHandle_->load()) {
        WriteLog("notice library not loaded: " + S(libHandle_->errorString()));
        libHandle_.reset();
        return;
    }
    // Either symbol can be missing on its own; resolve then gives null, and only that call falls
    // back or is skipped, while Loaded tests just the notice entry.
    showdlgInfo_ = reinterpret_cast<ShowdlgInfoFn>(libHandle_->resolve("showdlgInfo"));
    showWebPop_ = reinterpret_cast<ShowWebPopFn>(libHandle_->resolve("ShowWebPop"));
}

// The library stays mapped: notices it created may still be on screen when the program ends.
TPlugin::~TPlugin() = default;

void TPlugin::FShowdlgInfo(const std::string& sinfo, int itime, bool Center) {
    if (!showdlgInfo_) {
        ShowMsg(sinfo, "提示", kMsgInfo);
        return;
    }
    showdlgInfo_(sinfo.c_str(), Center, ownen_, itime);
}

void TPlugin::FShowWebPop(const std::string& surl) {
    if (showWebPop_)
        showWebPop_(surl.c_str());
}

} // namespace kavo
