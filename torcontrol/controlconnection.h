// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "torcontrol/controlrequest.h"
#include "torcontrol/controlresponse.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QList>
#include <QThread>

#include <atomic>
#include <mutex>

class ControlSocket;
class QTimer;
class ReplyWaiter;
class SendResultWaiter;
class TorEvents;

// The connection to the control port, on a thread of its own. That thread
// owns the socket, reads replies and events and hands events to TorEvents.
// Other threads send a command and block until its reply; replies are
// matched to commands in the order the commands went out.
class ControlConnection : public QThread
{
    Q_OBJECT

public:
    enum Status
    {
        Unset = 0,
        Disconnected = 1,
        Disconnecting = 2,
        Connecting = 3,
        Connected = 4
    };

    static const int maxAttempts = 5;
    static const int retryDelayMs = 2000;

    explicit ControlConnection(int method = 0, TorEvents *events = nullptr);
    ~ControlConnection() override;

    void connect(const QHostAddress &address, quint16 port);
    void disconnect();
    void cancelConnect();

    Status status();
    bool isConnected();
    static QString statusName(int status);

    // Local-socket server name, used only with method 1.
    void setServerName(const QString &name) { serverName = name; }

    // Not from the control thread: it would wait for itself.
    bool send(const ControlRequest &cmd, ControlResponse &reply, QString *errmsg = nullptr);
    // Writes a command without waiting for its reply; that reply, when it
    // comes, is dropped.
    bool sendCommand(const ControlRequest &cmd, QString *errmsg = nullptr);

signals:
    void connected();
    void disconnected();
    void connectFailed(const QString &errmsg);

protected:
    void run() override;

private slots:
    void connect();
    void onReadyRead();
    void onConnected();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);

private:
    // One queued reply slot: a sender's waiter, or a reply nobody waits for.
    struct QueuedWaiter
    {
        ReplyWaiter *waiter;
        bool discard;
    };

    bool post(const ControlRequest &cmd, const QueuedWaiter &queued, SendResultWaiter *sent, QString *errmsg);
    void unqueue(ReplyWaiter *waiter, const QString &errmsg);
    void awaitNextCommand(unsigned posted);
    // The data handler's loop, under socketLock; true when a sender got its
    // reply.
    bool readReplies();
    void setStatus(Status newStatus);
    QString notConnectedText() const;

    ControlSocket *socket = nullptr;
    int method;
    QString serverName;
    TorEvents *events;
    Status m_status = Unset;
    QHostAddress address;
    quint16 port = 0;
    std::mutex socketLock;
    std::mutex queueLock;
    std::mutex statusLock;
    int attempts = 0;
    QTimer *connectTimer = nullptr;
    QList<QueuedWaiter> waiters;
    // Commands posted so far; lets the data handler see the next command
    // coming right after a reply.
    std::atomic<unsigned> postedCommands{0};
};
