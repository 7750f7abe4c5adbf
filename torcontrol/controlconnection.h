// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "torcontrol/controlrequest.h"
#include "torcontrol/controlresponse.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QList>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>

class ControlSocket;
class EventQueue;
class QTimer;
class ReplyWaiter;
class TorEvents;

// The connection to the control port, on a thread of its own. That thread
// owns the socket and reads what comes while nobody waits for a reply.
// Other threads write a command and wait for its reply; a waiting sender
// reads the socket itself (one at a time), so a round trip wakes no other
// thread. Whoever reads hands events to TorEvents' queue and replies to
// their senders, matched in the order the commands went out.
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
    // How long a sender waits for its reply before the link counts as dead.
    static const int defaultTimeoutMs = 10000;

    explicit ControlConnection(int method = 0, TorEvents *events = nullptr);
    ~ControlConnection() override;

    void connect(const QHostAddress &address, quint16 port);
    void disconnect();
    void cancelConnect();

    Status status();
    bool isConnected();
    static QString statusName(int status);

    void setTimeout(int ms) { timeoutMs = ms > 0 ? ms : defaultTimeoutMs; }
    int timeout() const { return timeoutMs; }
    // While a sender on the application's main thread waits, that thread's
    // events keep running (its timers, its window).
    void setKeepsCallerResponsive(bool on) { keepResponsive = on; }
    // Why the link failed (time-out, oversized data, closed by the peer);
    // empty while none did since the last connect.
    QString faultText();
    EventQueue *eventQueue() const { return queue; }
    // The daemon is about to close the link (a halt): no fault when it does.
    void expectClose();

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
    // The link broke in a way the daemon did not ask for; it is closed.
    void linkFailed(const QString &reason);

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

    // What a read left behind.
    enum ReadOutcome
    {
        ReadOn,
        ReadClosed,
        ReadFailed
    };

    // Queues the waiter and writes cmd, in the order of the wire.
    bool post(const ControlRequest &cmd, const QueuedWaiter &queued, QString *errmsg);
    // Waits in slices until done(slice) says so or the time-out passes.
    bool waitWithDeadline(const std::function<bool(int)> &done);
    // Waits at most ms for waiter's result, reading the socket itself when
    // no other thread does; true once the result is in.
    bool awaitReply(ReplyWaiter &waiter, int ms);
    // Deals with an end or a fault a read met; no lock held.
    void handleOutcome(ReadOutcome outcome, const QString &err);
    // Wakes waiting senders so that one of them takes over the reading.
    void kickWaiters();
    // Control thread: the peer closed the link.
    void onPeerClosed();
    // Control thread: reading goes back to it once no sender reads.
    void resumeReading();
    // Replaces a sender's waiter in the queue by one nobody waits for.
    void abandon(ReplyWaiter *waiter);
    // Marks the link failed (the first reason counts), fails every waiter
    // with the reason and has the socket closed.
    void fail(const QString &reason);
    void failWaiters(const QString &errmsg);
    bool hasWaiters();
    // Under readerLock: reads what has arrived (budgetMs < 0: all of it),
    // waiting at most waitMs for the first piece, and hands out replies and
    // events.
    ReadOutcome readReplies(int budgetMs, int waitMs, QString *err);
    void setStatus(Status newStatus);
    QString notConnectedText() const;

    ControlSocket *socket = nullptr;
    int method;
    QString serverName;
    TorEvents *events;
    EventQueue *queue = nullptr;
    std::atomic<int> timeoutMs{defaultTimeoutMs};
    std::atomic<bool> keepResponsive{false};
    std::atomic<bool> faulted{false};
    std::atomic<bool> closeExpected{false};
    // Control thread only: the socket of this run is closed.
    bool closed = false;
    QString m_faultText;
    Status m_status = Unset;
    QHostAddress address;
    quint16 port = 0;
    // Lock order: readerLock, socketLock, queueLock, statusLock.
    // Held by whoever reads the socket: a sender across its wait, the
    // control thread while it takes what has come.
    std::mutex readerLock;
    std::mutex socketLock;
    std::mutex queueLock;
    std::mutex statusLock;
    int attempts = 0;
    QTimer *connectTimer = nullptr;
    // Control thread: brings reading back once senders are done.
    QTimer *resumeTimer = nullptr;
    QList<QueuedWaiter> waiters;
};
