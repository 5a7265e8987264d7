#include "service/AutoUpdate.h"

#include "common/Global.h"
#include "service/DownIdHttp.h"
#include "service/ServiceServers.h"

namespace kavo {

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
    DownloadJob job;
    job.strurl = upInfo_->PlayerUrl;
    job.SavePath = GetAppPath() + "update.zip";
    job.WinMsg = MSG_UPDATE;
    job.CrcCode = upInfo_->Playercrc;
    job.Sha256 = upInfo_->Playersha256;
    job.Signature = upInfo_->Playersig;
    job.MaxBytes = upInfo_->Playersize;
    job.bUnZip = 1;
    objdown_ = TDownIdHttp::Create(this, receiver_.data(), std::move(job),
                                   [this](TDownIdHttp& thread) { OnPlayerDownloaded(thread); });
}

void TAutoUpdate::OnPlayerDownloaded(TDownIdHttp& thread) {
    const DownloadStatus stat = thread.iStat();
    objdown_ = nullptr;
    if (stat != DownloadStatus::Done) {
        PostUpdateNotice(receiver_.data(),
                         stat == DownloadStatus::Refused ? UpdateNotice::Refused : UpdateNotice::Failed);
        return;
    }
    if (!upInfo_->isupdate) {
        PostUpdateNotice(receiver_.data(), UpdateNotice::HandOver);
        return;
    }
    DownloadJob job;
    job.strurl = upInfo_->UpdateUrl;
    job.SavePath = GetAppPath() + "up.zip";
    job.WinMsg = MSG_UPDATE;
    job.CrcCode = upInfo_->Updatecrc;
    job.Sha256 = upInfo_->Updatesha256;
    job.Signature = upInfo_->Updatesig;
    job.MaxBytes = upInfo_->Updatesize;
    job.bUnZip = 2;
    objdown_ = TDownIdHttp::Create(this, receiver_.data(), std::move(job),
                                   [this](TDownIdHttp& next) { OnUpdaterDownloaded(next); });
}

void TAutoUpdate::OnUpdaterDownloaded(TDownIdHttp&) {
    objdown_ = nullptr;
    PostUpdateNotice(receiver_.data(), UpdateNotice::HandOver);
}

std::string UpdateFailureText(MsgParam status) {
    return status == static_cast<MsgParam>(UpdateNotice::Refused) ? kPackageRefusedText : kUpdateFailedText;
}

} // namespace kavo
