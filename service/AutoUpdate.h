#pragma once

#include "common/Messages.h"
#include "service/HandOver.h"
#include "service/UpDateInfo.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace kavo {

class TDownIdHttp;
struct DownloadJob;

// The client side of a self-update: fetches the client package to "update.zip" (kept packed) and, when
// asked, the updater package "up.zip" (unpacked beside the client), reporting to `receiver_` with
// MSG_UPDATE: Progress, HandOver when the hand-over may start, Failed or Refused when the client package
// failed.
class TAutoUpdate : public QObject {
    Q_OBJECT
public:
    TAutoUpdate(MessageReceiver* PHandle, std::unique_ptr<TUpDateInfo> upInfo, QObject* parent = nullptr);
    ~TAutoUpdate() override;

    void StartWork();
    const TUpDateInfo& Info() const { return *upInfo_; }

private:
    // Starts the package download; `onDone` runs on this object's thread once it has ended.
    void Download(DownloadJob job, void (TAutoUpdate::*onDone)(TDownIdHttp&));
    void OnPlayerDownloaded(TDownIdHttp& thread);
    // Also when only the client package was asked for: the hand-over may start.
    void OnUpdaterDownloaded(TDownIdHttp& thread);

    QPointer<MessageReceiver> receiver_;
    std::unique_ptr<TUpDateInfo> upInfo_;
    QPointer<TDownIdHttp> objdown_;
};

// What the user is told when an update does not happen; the program goes on either way.
inline constexpr const char* kUpdateFailedText = "程序升级失败，将继续使用当前版本。";
inline constexpr const char* kPackageRefusedText = "升级包未通过校验，已被删除，将继续使用当前版本。";
inline constexpr const char* kUpdaterNotStartedText = "无法启动升级程序，将继续使用当前版本。原因：";
// For the failure notice of the client package (MSG_UPDATE with UpdateNotice Failed or Refused).
std::string UpdateFailureText(MsgParam status);

} // namespace kavo
