/*
 * Runs one package download on a worker thread. The address must be a service address, and the
 * body is fetched with a size cap and written to SavePath. The file is then checked by CRC-32,
 * SHA-256 and signature in that order, and a refused file is deleted. A passing archive may be
 * installed into its own folder and a program started beside it. The status becomes Done only when
 * every step succeeds; the completion then runs on the owner's thread, and the object deletes
 * itself.
 */
#include "service/DownIdHttp.h"

#include "common/Global.h"
#include "service/ArchiveInstall.h"
#include "service/PackageFiles.h"
#include "service/PackageSignature.h"
#include "service/ServiceHttp.h"
#include "service/ServiceServers.h"

#include <QMetaObject>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace kavo {
namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Truncates any earlier file; good() reports a failed open or write.
bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

void startProgram(const std::string& program, const std::string& parameters) {
    const QString path = QString::fromStdString(program);
    // The parameters are split like a command line; the program starts detached, with its own
    // folder as working directory.
    const QStringList arguments =
        parameters.empty() ? QStringList() : QProcess::splitCommand(QString::fromStdString(parameters));
    const QString folder = QString::fromStdString(std::filesystem::path(program).parent_path().string());
    if (!QProcess::startDetached(path, arguments, folder))
        WriteLog("cannot start " + program);
}

} // namespace

TDownIdHttp* TDownIdHttp::Create(QObject* owner, MessageReceiver* msghandle, DownloadJob job,
                                 Completion onDone) {
    // The constructor is private, so every instance is made on the heap here, as the deleteLater
    // in the completion requires.
    return new TDownIdHttp(owner, msghandle, std::move(job), std::move(onDone));
}

TDownIdHttp::TDownIdHttp(QObject* owner, MessageReceiver* msghandle, DownloadJob job, Completion onDone)
    : QObject(owner), job_(std::move(job)), receiver_(msghandle), hasReceiver_(msghandle != nullptr),
      onDone_(std::move(onDone)), thread_(this, [this](WorkerThread&) {
          // Moved out so the completion runs at most once, before the object schedules its own
          // deletion.
          Completion done = std::move(onDone_);
          if (done)
              done(*this);
          deleteLater();
      }) {
    thread_.Start([this](WorkerThread& thread) {
        try {
            // An exception is only logged, and iStat_ stays Failed.
            Execute(thread);
        } catch (const std::exception& error) {
            WriteLog(std::string("package download failed: ") + error.what());
        }
    });
}

TDownIdHttp::~TDownIdHttp() {
    thread_.Abort();
}

void TDownIdHttp::ReportProgress(std::int64_t received, std::int64_t total) {
    // The first positive total is kept for iallsize.
    if (total > 0 && iallsize_ == 0)
        iallsize_ = total;
    if (!hasReceiver_ || total <= 0)
        return;
    const int percent = ProgressPercent(received, total);
    // Posts only when the whole percent changes; lastPercent_ starts at -1, so the first one
    // always goes out.
    if (percent == lastPercent_)
        return;
    lastPercent_ = percent;
    const int msg = job_.WinMsg;
    // Hops through this object's thread: the receiver may be gone by then, and only that thread may ask.
    PostToThread(this, [this, msg, percent] {
        if (receiver_)
            PostUpdateNotice(receiver_.data(), UpdateNotice::Progress, percent, msg);
    });
}

void TDownIdHttp::Execute(WorkerThread& thread) {
    if (!IsServiceAddress(job_.strurl)) {
        WriteLog("package address refused, not http or https: " + job_.strurl);
        return;
    }
    ServiceRequest request;
    request.followRedirects = true;
    request.connectTimeoutMs = 30000;
    request.timeoutMs = job_.TimeoutMs;
    // An announced 300 MiB caps at 300 MiB, an announced 2 GiB at the 1 GiB ceiling, and none at
    // 200 MiB.
    request.maxBodyBytes = job_.MaxBytes > 0 ? std::min(job_.MaxBytes, kPackageCeiling) : kPackageLimit;
    request.onProgress = [this](std::int64_t received, std::int64_t total) {
        ReportProgress(received, total);
    };
    request.abort = [&thread] { return thread.StopRequested(); };
    ServiceReply reply = ServiceGet(job_.strurl, request);
    // A stop request or a failed reply leaves iStat_ at Failed.
    if (thread.StopRequested() || !reply.ok()) {
        if (!reply.ok())
            WriteLog("package download failed: " + job_.strurl + " " + reply.error + " status " +
                     std::to_string(reply.status));
        return;
    }
    if (!writeFile(job_.SavePath, reply.body)) {
        WriteLog("cannot write " + job_.SavePath);
        return;
    }
    // The bytes are on disk now; clearing the body frees up to the cap of memory.
    reply.body = std::string();
    std::string refusal;
    // The signature is checked only after both checksums pass; its verdict is read from refusal.
    if (job_.CrcCode != 0 && FileCrc32(job_.SavePath) != job_.CrcCode)
        refusal = "CRC-32 mismatch";
    else if (!job_.Sha256.empty() && FileSha256(job_.SavePath) != lowered(job_.Sha256))
        refusal = "sha256 mismatch";
    else
        VerifyPackageSignature(job_.SavePath, job_.Signature, BuiltInPackageKey(), &refusal);
    if (!refusal.empty()) {
        // Nothing of a refused package is kept, let alone run.
        std::error_code ec;
        std::filesystem::remove(job_.SavePath, ec);
        WriteLog("package refused (" + refusal + "): " + job_.strurl);
        iStat_ = DownloadStatus::Refused;
        return;
    }
    if (thread.StopRequested())
        return;
    const std::filesystem::path saved(job_.SavePath);
    if (job_.bUnZip == 2) {
        std::vector<std::string> executables = ProgramFileNames(GetAppExeName());
        // For up.zip the stem "up" is the program started below, so it is also installed as 0755.
        if (job_.bExec)
            executables.push_back(saved.stem().string());
        std::string error;
        if (!InstallArchive(job_.SavePath, saved.parent_path().string(), executables, &error)) {
            WriteLog("cannot install " + job_.SavePath + ": " + error);
            return;
        }
        std::error_code ec;
        std::filesystem::remove(job_.SavePath, ec);
    }
    if (thread.StopRequested())
        return;
    // For example, ".../up.zip" loses ".zip", and ".../up" is started.
    if (job_.bExec && job_.SavePath.size() > 4)
        startProgram(job_.SavePath.substr(0, job_.SavePath.size() - 4), job_.runpara);
    iStat_ = DownloadStatus::Done;
}

} // namespace kavo
