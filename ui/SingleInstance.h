#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace kavo {

// One kavo per user: two windows over one database would run a task twice and count its records
// twice. The running copy listens on a local socket in the user's runtime folder; a later copy
// connects to it, which brings the running window to the front, and then ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `serverName` is a full socket path; tests give their own.
    explicit SingleInstance(QString serverName = DefaultServerName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Connects first. When a running copy answers, it has been asked to come to the front and the
    // result is false: this copy should end. Otherwise this copy takes the name over (a socket that
    // nobody answers on is what a crashed copy left behind) and the result is true.
    bool Claim();
    bool Listening() const;
    const QString& ServerName() const { return name_; }

    // "kavo-front" in the user's runtime folder ($XDG_RUNTIME_DIR), which only the user can enter.
    static QString DefaultServerName();

Q_SIGNALS:
    // Another copy was started, or another program asked for the window.
    void frontRequested();

private:
    enum class Peer { Answered, Nobody, Unsure };
    Peer askRunningCopy() const;
    void listen();

    QString name_;
    QLocalServer* server_ = nullptr; // child of this object
};

} // namespace kavo
