#include "service/AutoUpdate.h"

#include "common/Global.h"
#include "service/DownIdHttp.h"
#include "service/ServiceServers.h"

namespace kavo {

TAutoUpdate::TAutoUpdate(MessageReceiver* PHandle, std::unique_ptr<TUpDateInfo> upInfo, QObject* parent)
    : QObject(parent), receiver_(PHandle),
      _upInfo(upInfo ? std::move(upInfo) : std::make_unique<TUpDateInfo>()) {}

TAutoUpdate::~TAutoUpdate() {
    // The download is our child: Qt destroys it next, which stops and joins its thread.
    if (objdown)
        objdown->Terminate();
}

void TAutoUpdate::StartWork() {
    if (!_upInfo->isplayer)
        return;
    DownloadJob job;
    job._strurl = _upInfo->PlayerUrl;
    job._SavePath = GetAppPath() + "update.zip";
    job._WinMsg = MSG_UPDATE;
    job._CrcCode = _upInfo->Playercrc;
    job._Sha256 = _upInfo->Playersha256;
    job._Signature = _upInfo->Playersig;
    job._MaxBytes = _upInfo->Playersize;
    job._bUnZip = 1;
    objdown = TDownIdHttp::Create(this, receiver_.data(), std::move(job),
                                  [this](TDownIdHttp& thread) { OnPlayerDownloaded(thread); });
}

void TAutoUpdate::OnPlayerDownloaded(TDownIdHttp& thread) {
    const std::int8_t stat = thread.iStat();
    objdown = nullptr;
    if (stat != 2) {
        PostMessage(receiver_.data(), MSG_UPDATE, stat, 0);
        return;
    }
    if (!_upInfo->isupdate) {
        PostMessage(receiver_.data(), MSG_UPDATE, 5, 0);
        return;
    }
    DownloadJob job;
    job._strurl = _upInfo->UpdateUrl;
    job._SavePath = GetAppPath() + "up.zip";
    job._WinMsg = MSG_UPDATE;
    job._CrcCode = _upInfo->Updatecrc;
    job._Sha256 = _upInfo->Updatesha256;
    job._Signature = _upInfo->Updatesig;
    job._MaxBytes = _upInfo->Updatesize;
    job._bUnZip = 2;
    objdown = TDownIdHttp::Create(this, receiver_.data(), std::move(job),
                                  [this](TDownIdHttp& next) { OnUpdaterDownloaded(next); });
}

void TAutoUpdate::OnUpdaterDownloaded(TDownIdHttp&) {
    objdown = nullptr;
    PostMessage(receiver_.data(), MSG_UPDATE, 5, 0);
}

std::string UpdateFailureText(MsgParam status) {
    return status == -1 ? kPackageRefusedText : kUpdateFailedText;
}

} // namespace kavo
