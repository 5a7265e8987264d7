#pragma once

#include "common/Messages.h"
#include "common/WorkerThread.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace kavo {

inline constexpr std::int64_t kPackageLimit = 200ll * 1024 * 1024;    // when none is announced
inline constexpr std::int64_t kPackageCeiling = 1024ll * 1024 * 1024; // whatever is announced
inline constexpr long kPackageTimeoutMs = 30l * 60 * 1000;

// What one package download does. `bUnZip` 1 keeps the file, 2 installs the archive into its folder
// (all or nothing) and deletes it; `bExec` then starts the program beside it (the file's path without
// its 4-character extension, our platform's naming of ".exe") with `runpara`. Every package must carry
// `Signature`, the vendor's Ed25519 signature of its bytes, checked against the key built into this
// program before the file is kept, unpacked or run.
struct DownloadJob {
    std::string strurl;
    std::string SavePath;
    int WinMsg = MSG_UPDATE;
    std::uint32_t CrcCode = 0; // 0: no check
    std::string Sha256;        // hexadecimal; empty: no check
    std::string Signature;     // base64
    std::int64_t MaxBytes = 0; // the announced size; 0: kPackageLimit
    long TimeoutMs = kPackageTimeoutMs;
    std::int8_t bUnZip = 1;
    bool bExec = false;
    std::string runpara;
};

// How a package download ended.
enum class DownloadStatus : std::int8_t {
    Refused = -1, // a checksum or signature refusal: nothing of the package is kept
    Failed = 0,   // also the status while it runs
    Done = 2,
};

// The package download thread. It lives as a child of its owner (destroying the owner asks it to end
// and waits), reports progress as `WinMsg` / UpdateNotice::Progress / whole percent posted to `msghandle`,
// and once its work is done runs the completion on the owner's thread and then frees itself.
class TDownIdHttp : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(TDownIdHttp& thread)>;

    static TDownIdHttp* Create(QObject* owner, MessageReceiver* msghandle, DownloadJob job,
                               Completion onDone);
    ~TDownIdHttp() override;

    DownloadStatus iStat() const { return iStat_; }
    std::int64_t iallsize() const { return iallsize_; }
    const DownloadJob& Job() const { return job_; }
    void Terminate() { thread_.RequestStop(); }

private:
    TDownIdHttp(QObject* owner, MessageReceiver* msghandle, DownloadJob job, Completion onDone);
    void Execute(WorkerThread& thread);
    void ReportProgress(std::int64_t received, std::int64_t total);

    DownloadJob job_;
    QPointer<MessageReceiver> receiver_; // read on the owner's thread only
    bool hasReceiver_;
    Completion onDone_;
    std::atomic<DownloadStatus> iStat_{DownloadStatus::Failed};
    std::atomic<std::int64_t> iallsize_{0};
    int lastPercent_ = -1; // download thread only
    WorkerThread thread_;  // last: joined before anything above goes
};

} // namespace kavo
