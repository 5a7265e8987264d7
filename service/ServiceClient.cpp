/*
 * Drives the client's service start-up: it picks a server, downloads the enciphered configuration,
 * then shows its info or starts an update. Start hands the candidates to TCheckHost, whose choice
 * triggers the first download and starts the one-shot popup timer. Each downloaded stream goes
 * through LoadServiceConfig, which decrypts, parses and decides. A failed configuration is retried
 * through the single-shot tmrconfig_ timer until tag_ passes 2; after that the client ends.
 */
#include "service/ServiceClient.h"

#include "common/Global.h"
#include "common/UserInterface.h"
#include "service/AutoUpdate.h"
#include "service/ConfigCipher.h"
#include "service/HttpCreate.h"
#include "service/ServiceServers.h"
#include "service/XmlTagReader.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

namespace kavo {

TServiceClient::TServiceClient(MessageReceiver* window, FrontEnd frontEnd, ServiceTiming timing,
                               QObject* parent)
    : QObject(parent), receiver_(window), receiverRaw_(window), frontEnd_(std::move(frontEnd)),
      timing_(timing), tmrconfig_(new QTimer(this)), popupTimer_(new QTimer(this)) {
    // Both timers are single-shot children of this object. The config timer runs one retry after
    // timing_.retry, and the popup timer shows the popup once after timing_.popupDelay.
    tmrconfig_->setSingleShot(true);
    tmrconfig_->setInterval(timing_.retry);
    connect(tmrconfig_, &QTimer::timeout, this, [this] {
        tmrconfig_->stop();
        StartDownload();
    });
    popupTimer_->setSingleShot(true);
    popupTimer_->setInterval(timing_.popupDelay);
    connect(popupTimer_, &QTimer::timeout, this, [this] {
        if (frontEnd_.showPopup)
            frontEnd_.showPopup();
    });
}

TServiceClient::~TServiceClient() = default;

void TServiceClient::Start() {
    const auto candidates = ServerCandidates();
    if (candidates.empty()) {
        SetServiceBaseUrl(std::string());
        SetStatus(0, kServiceNotConfigured);
        return;
    }
    checkHost_ = std::make_unique<TCheckHost>(this, candidates, timing_.check, [this] { OnServerChosen(); });
}

void TServiceClient::OnServerChosen() {
    SetStatus(0, kServerChosenText);
    StartDownload();
    popupTimer_->start();
}

void TServiceClient::StartDownload() {
    THttpCreate::Create(
        this, ServiceBaseUrl() + kConfigPath,
        [this](const std::string& stream) { LoadServiceConfig(stream); }, timing_.configTimeoutMs);
}

void TServiceClient::SetStatus(int panel, const std::string& text) {
    if (!frontEnd_.setStatus)
        return;
    // Posted to this object's thread, so the front end's status call runs there whichever thread
    // called SetStatus.
    PostToThread(this, [this, panel, text] { frontEnd_.setStatus(panel, text); });
}

void TServiceClient::LoadServiceConfig(const std::string& stream) {
    // tag_ counts every loaded stream, good or bad, and ConfigFailed reads it. Failures on the
    // first and second stream retry; a failure on the third ends the client.
    ++tag_;
    std::string plain;
    // An empty stream counts as a failed download.
    if (stream.empty() || !DecryptConfigStream(stream, plain, kConfigKey)) {
        WriteLog("the service configuration is not a valid document");
        ConfigFailed();
        return;
    }
    const auto elements = ReadXmlElements(plain);
    if (elements.empty()) {
        WriteLog("the service configuration holds no element");
        ConfigFailed();
        return;
    }
    ServiceDocument document = InterpretServiceDocument(elements.front(), GetAppPath() + kUpdaterName);
    switch (DecideUpdate(document.UpInfo)) {
    case ConfigDecision::Configured:
        SetStatus(1, document.info + "    ");
        return;
    case ConfigDecision::ForcedUpdate:
        ShowMsg(kForcedUpdateText, "提示", kMsgInfo);
        [[fallthrough]];
    case ConfigDecision::Update:
        // The update window must exist before the first progress message arrives.
        SendMessage(receiverRaw_, MSG_UPDATE, static_cast<MsgParam>(UpdateNotice::OpenWindow), 0);
        // Posted rather than called, so the update starts after LoadServiceConfig has returned.
        // The info is copied into the lambda because document goes out of scope.
        PostToThread(this, [this, info = document.UpInfo] { StartUpdate(info); });
        return;
    }
}

void TServiceClient::StartUpdate(const TUpDateInfo& info) {
    objupdate_ = new TAutoUpdate(receiver_.data(), std::make_unique<TUpDateInfo>(info), this);
    objupdate_->StartWork();
}

void TServiceClient::ConfigFailed() {
    if (tag_ <= 2) {
        // Started through a post to the timer's own thread, since a QTimer must be started from
        // the thread it lives in.
        PostToThread(tmrconfig_, [timer = tmrconfig_] { timer->start(); });
        return;
    }
    ShowMsg(kConfigFailedText + SupportNumber(), "提示", kMsgInfo);
    // Ends the way an exit does, on the UI thread: running tasks stop first and keep what they stored.
    PostToThread(this, [this] {
        if (frontEnd_.endProcess)
            frontEnd_.endProcess();
        else
            QCoreApplication::quit();
    });
}

} // namespace kavo
