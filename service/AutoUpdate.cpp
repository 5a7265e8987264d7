/*
 * Chains up to two package downloads. First comes the client package, kept as update.zip; then,
 * when the info asks for it, the updater package, installed from up.zip. Each completion reaches
 * the next step through Download's lambda, and the last step posts HandOver. A client package that
 * ends other than Done posts Refused or Failed and stops the chain. With isplayer unset, StartWork
 * does nothing.
 */
#include "service/AutoUpdate.h"

#include "common/Global.h"
#include "service/DownIdHttp.h"
#include "service/ServiceServers.h"

namespace kavo {

// A missing info is replaced by a default one, so upInfo_ is never null.
TAutoUpdate::TAutoUpdate(MessageReceiver* PHandle, std::unique_ptr<TUpDateInfo> upInfo, QObject* parent)
    : QObject(parent), receiver_(PHandle),
      upInfo_(upInfo ? std::move(upInfo) : std::make_unique<TUpDateInfo>()) {}

TAutoUpdate::~TAutoUpdate() {
    // The download is our child: Qt destroys it next, which stops and joins its thread.
    if (objdown_)
        objdown_->Terminate();
}

void TAutoUpdate::StartWork() {
    if (!upInfo_->isplayer)
        return;
    const TUpDateInfo& info = *upInfo_;
    Download({.strurl = info.PlayerUrl,
              .SavePath = GetAppPath() + "update.zip",
              .CrcCode = info.Playercrc,
              .Sha256 = info.Playersha256,
              .Signature = info.Playersig,
              .MaxBytes = info.Playersize,
              .bUnZip = 1},
             &TAutoUpdate::OnPlayerDownloaded);
}

void TAutoUpdate::Download(DownloadJob job, void (TAutoUpdate::*onDone)(TDownIdHttp&)) {
    job.WinMsg = MSG_UPDATE;
    objdown_ =
        TDownIdHttp::Create(this, receiver_.data(), std::move(job), [this, onDone](TDownIdHttp& thread) {
            // Cleared before the next step, which may start a new download and set it again.
            objdown_ = nullptr;
            (this->*onDone)(thread);
        });
}

void TAutoUpdate::OnPlayerDownloaded(TDownIdHttp& thread) {
    const DownloadStatus stat = thread.iStat();
    if (stat != DownloadStatus::Done) {
        PostUpdateNotice(receiver_.data(),
                         stat == DownloadStatus::Refused ? UpdateNotice::Refused : UpdateNotice::Failed);
        return;
    }
    // Without an updater package, the hand-over follows the client package directly.
    if (!upInfo_->isupdate) {
        OnUpdaterDownloaded(thread);
        return;
    }
    const TUpDateInfo& info = *upInfo_;
    Download({.strurl = info.UpdateUrl,
              .SavePath = GetAppPath() + "up.zip",
              .CrcCode = info.Updatecrc,
              .Sha256 = info.Updatesha256,
              .Signature = info.Updatesig,
              .MaxBytes = info.Updatesize,
              .bUnZip = 2},
             &TAutoUpdate::OnUpdaterDownloaded);
}

void TAutoUpdate::OnUpdaterDownloaded(TDownIdHttp&) {
    PostUpdateNotice(receiver_.data(), UpdateNotice::HandOver);
}

// Only Refused gets its own text; every other status gives the general failure text.
std::string UpdateFailureText(MsgParam status) {
    return status == static_cast<MsgParam>(UpdateNotice::Refused) ? kPackageRefusedText : kUpdateFailedText;
}

} // namespace kavo
