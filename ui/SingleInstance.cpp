#include "ui/SingleInstance.h"

#include "common/Global.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <unistd.h>

namespace kavo {
namespace {

constexpr int kConnectMs = 2000;
constexpr int kAnswerMs = 3000;
constexpr int kClaimLockMs = 5000;

} // namespace

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent), name_(std::move(serverName)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::DefaultServerName() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return QDir::tempPath() + QStringLiteral("/kavo-front-%1").arg(::getuid());
    return folder + QStringLiteral("/kavo-front");
}

bool SingleInstance::Listening() const {
    return server_ && server_->isListening();
}

SingleInstance::Peer SingleInstance::askRunningCopy() const {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(kConnectMs)) {
        const auto error = socket.error();
        return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError
                   ? Peer::Nobody
                   : Peer::Unsure;
    }
    // The running copy comes to the front as it accepts; its "0" only confirms that it did.
    if (socket.bytesAvailable() == 0)
        socket.waitForReadyRead(kAnswerMs);
    socket.disconnectFromServer();
    return Peer::Answered;
}

bool SingleInstance::Claim() {
    // Two copies started at once must not both find the socket dead and both take it over.
    QLockFile lock(name_ + QStringLiteral(".lock"));
    if (!lock.tryLock(kClaimLockMs))
        WriteLog("single instance: the claim lock " + lock.fileName().toStdString() + " stayed busy");
    switch (askRunningCopy()) {
    case Peer::Answered:
        return false;
    case Peer::Unsure:
        // Something holds the socket yet neither answers nor refuses: never delete a live copy's socket.
        WriteLog("single instance: " + name_.toStdString() + " is held but did not answer");
        return false;
    case Peer::Nobody:
        break;
    }
    if (QFile::exists(name_))
        QLocalServer::removeServer(name_);
    listen();
    return true;
}

void SingleInstance::listen() {
    server_ = new QLocalServer(this);
    // No socket options: with them Qt renames its socket into place and would replace another's.
    // The runtime folder is the user's alone.
    if (!server_->listen(name_)) {
        WriteLog("single instance: cannot listen on " + name_.toStdString() + ": " +
                 server_->errorString().toStdString());
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            Q_EMIT frontRequested();
            peer->write("0");
            peer->disconnectFromServer();
        }
    });
}

} // namespace kavo
