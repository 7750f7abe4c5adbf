// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/controlconnection.h"

#include "torcontrol/controlsocket.h"
#include "torcontrol/debugmessage.h"
#include "torcontrol/eventqueue.h"
#include "torcontrol/replywaiter.h"
#include "torcontrol/stringutil.h"
#include "torcontrol/threadcheck.h"
#include "torcontrol/torevents.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>

namespace {
// How long reading stays with the senders after the last one is done.
const int resumeAfterMs = 20;
// A sender on the main thread lets its events run at least this often.
const int pumpSliceMs = 10;
// Longest single wait of a reading sender elsewhere.
const int readWaitSliceMs = 500;
} // namespace

ControlConnection::ControlConnection(int method, TorEvents *events) : method(method), events(events)
{
    if (events)
        queue = new EventQueue(events);
}

ControlConnection::~ControlConnection()
{
    exit(0);
    wait();
    tc::threadCheckAcquire(this);
    delete queue;
}

QString ControlConnection::faultText()
{
    std::lock_guard<std::mutex> lock(statusLock);
    return m_faultText;
}

void ControlConnection::expectClose()
{
    closeExpected = true;
}

QString ControlConnection::notConnectedText() const
{
    return tr("Control socket is not connected.");
}

QString ControlConnection::statusName(int status)
{
    switch (status) {
    case Unset:
        return QStringLiteral("Unset");
    case Disconnected:
        return QStringLiteral("Disconnected");
    case Disconnecting:
        return QStringLiteral("Disconnecting");
    case Connecting:
        return QStringLiteral("Connecting");
    case Connected:
        return QStringLiteral("Connected");
    default:
        return QStringLiteral("unknown");
    }
}

void ControlConnection::setStatus(Status newStatus)
{
    std::lock_guard<std::mutex> lock(statusLock);
    tc::debug("Control connection status changed from '%1' to '%2'")
        .arg(statusName(m_status))
        .arg(statusName(newStatus));
    m_status = newStatus;
}

ControlConnection::Status ControlConnection::status()
{
    std::lock_guard<std::mutex> lock(statusLock);
    return m_status;
}

bool ControlConnection::isConnected()
{
    return status() == Connected;
}

void ControlConnection::connect(const QHostAddress &address, quint16 port)
{
    // A run whose connection is over may still be clearing up (its
    // disconnected() can arrive first): let it finish.
    if (isRunning() && status() == Disconnected)
        wait();
    if (isRunning()) {
        tc::error("Bug: Tried to call ControlConnection::connect() when the control thread is already running.");
        return;
    }
    // The previous run, if any, is over (paired with the end of run()).
    tc::threadCheckAcquire(this);
    this->address = address;
    this->port = port;
    socket = nullptr;
    attempts = 0;
    closed = false;
    closeExpected = false;
    {
        std::lock_guard<std::mutex> lock(statusLock);
        faulted = false;
        m_faultText.clear();
    }
    setStatus(Connecting);
    start();
}

void ControlConnection::disconnect()
{
    setStatus(Disconnecting);
    std::lock_guard<std::mutex> lock(socketLock);
    if (!socket)
        return;
    // The socket belongs to the control thread: have it closed there.
    QMetaObject::invokeMethod(socket, "disconnectFromHost", Qt::QueuedConnection);
}

void ControlConnection::cancelConnect()
{
    tc::warn("Control connection attempt cancelled.");
    setStatus(Disconnected);
    exit(0);
}

void ControlConnection::run()
{
    {
        std::lock_guard<std::mutex> lock(socketLock);
        socket = new ControlSocket(method);
        connectTimer = new QTimer;
        connectTimer->setSingleShot(true);
        connectTimer->setTimerType(Qt::PreciseTimer);
        resumeTimer = new QTimer;
        resumeTimer->setSingleShot(true);
        resumeTimer->setInterval(resumeAfterMs);
        QObject::connect(socket, &ControlSocket::readyRead, this, &ControlConnection::onReadyRead,
                         Qt::DirectConnection);
        QObject::connect(socket, &ControlSocket::disconnected, this, &ControlConnection::onDisconnected,
                         Qt::DirectConnection);
        QObject::connect(socket, &ControlSocket::connected, this, &ControlConnection::onConnected,
                         Qt::DirectConnection);
        QObject::connect(socket, &ControlSocket::error, this, &ControlConnection::onError, Qt::DirectConnection);
        QObject::connect(connectTimer, &QTimer::timeout, this, qOverload<>(&ControlConnection::connect),
                         Qt::DirectConnection);
        QObject::connect(resumeTimer, &QTimer::timeout, this, &ControlConnection::resumeReading, Qt::DirectConnection);
    }
    connect();

    tc::debug("Starting control connection event loop.");
    exec();
    tc::debug("Exited control connection event loop.");

    {
        // A sender waiting on the socket wakes at once and lets go.
        std::lock_guard<std::mutex> lock(socketLock);
        socket->abort();
    }
    {
        std::lock_guard<std::mutex> reader(readerLock);
        std::lock_guard<std::mutex> lock(socketLock);
        QObject::disconnect(socket, nullptr, this, nullptr);
        QObject::disconnect(connectTimer, nullptr, this, nullptr);
        QObject::disconnect(resumeTimer, nullptr, this, nullptr);
        delete socket;
        delete connectTimer;
        delete resumeTimer;
        socket = nullptr;
        connectTimer = nullptr;
        resumeTimer = nullptr;
    }
    // Ended from outside (destructor) while still up: the socket is gone now.
    {
        std::lock_guard<std::mutex> lock(statusLock);
        if (m_status == Connected || m_status == Disconnecting || m_status == Connecting) {
            tc::debug("Control connection status changed from '%1' to '%2'")
                .arg(statusName(m_status))
                .arg(statusName(Disconnected));
            m_status = Disconnected;
        }
    }

    {
        // Failed under the lock: a sender that gives up looks for its
        // waiter there and must not free it while we still use it.
        std::lock_guard<std::mutex> lock(queueLock);
        for (const QueuedWaiter &w : qAsConst(waiters)) {
            if (w.discard)
                delete w.waiter;
            else
                w.waiter->setResult(false, ControlResponse(), notConnectedText());
        }
        waiters.clear();
    }
    // Paired with the owner's wait() (in the destructor).
    tc::threadCheckRelease(this);
}

void ControlConnection::connect()
{
    ++attempts;
    tc::debug("Connecting to Tor (Attempt %1 of %2)").arg(attempts).arg(maxAttempts);
    std::lock_guard<std::mutex> lock(socketLock);
    if (method == 1)
        socket->connectToServer(serverName);
    else
        socket->connectToHost(address, port);
}

void ControlConnection::onConnected()
{
    setStatus(Connected);
    emit connected();
}

void ControlConnection::onDisconnected()
{
    if (closed)
        return;
    closed = true;
    resumeTimer->stop();
    socket->setReadNotification(false);
    bool midReply;
    {
        // Every reader has let go: the socket is shut down or at its end.
        std::lock_guard<std::mutex> lock(readerLock);
        midReply = socket->inReply();
    }
    if (status() == Connected && !closeExpected && !faulted) {
        if (midReply)
            fail(tr("Tor closed the control connection in the middle of a reply."));
        else if (hasWaiters())
            fail(tr("Tor closed the control connection before it answered."));
        else
            fail(tr("Tor closed the control connection."));
    }
    setStatus(Disconnected);
    emit disconnected();
    exit(0);
}

void ControlConnection::onPeerClosed()
{
    if (closed)
        return;
    tc::warn("Tor closed the control connection.");
    onDisconnected();
}

void ControlConnection::onError(QAbstractSocket::SocketError error)
{
    if (status() == Connecting) {
        if (error == QAbstractSocket::ConnectionRefusedError && attempts < maxAttempts) {
            tc::debug("Control connection refused. Retrying in %1ms.").arg(retryDelayMs);
            connectTimer->start(retryDelayMs);
            return;
        }
        const QString text = ControlSocket::socketErrorText(error);
        tc::error("Corvane Proxy Chain was unable to connect to Tor: %1").arg(text);
        // Disconnected before the news goes out, so that a receiver may
        // connect again at once.
        setStatus(Disconnected);
        emit connectFailed(tr("Corvane Proxy Chain was unable to connect to Tor. (%1)").arg(text));
        exit(0);
        return;
    }
    tc::error("Control socket error: %1").arg(ControlSocket::socketErrorText(error));
}

void ControlConnection::onReadyRead()
{
    if (!readerLock.try_lock()) {
        // A sender reads what comes; we would only wake with it.
        socket->setReadNotification(false);
        resumeTimer->start();
        return;
    }
    QString err;
    const ReadOutcome outcome = readReplies(-1, 0, &err);
    readerLock.unlock();
    kickWaiters();
    handleOutcome(outcome, err);
}

void ControlConnection::resumeReading()
{
    if (closed)
        return;
    if (!readerLock.try_lock()) {
        resumeTimer->start();
        return;
    }
    readerLock.unlock();
    socket->setReadNotification(true);
}

void ControlConnection::handleOutcome(ReadOutcome outcome, const QString &err)
{
    if (outcome == ReadFailed) {
        fail(err);
    } else if (outcome == ReadClosed) {
        if (QThread::currentThread() == this) {
            onPeerClosed();
        } else {
            std::lock_guard<std::mutex> lock(socketLock);
            if (socket)
                QMetaObject::invokeMethod(
                    socket, [this] { onPeerClosed(); }, Qt::QueuedConnection);
        }
    }
}

ControlConnection::ReadOutcome ControlConnection::readReplies(int budgetMs, int waitMs, QString *err)
{
    QElapsedTimer clock;
    if (budgetMs >= 0)
        clock.start();
    ReadOutcome outcome = ReadOn;
    for (;;) {
        QList<ControlResponse> replies;
        QList<qint64> sizes;
        const ControlSocket::ReadResult result = socket->readAvailable(replies, &sizes, err, waitMs);
        // Only the first piece is waited for.
        waitMs = 0;
        for (int i = 0; i < replies.size(); ++i) {
            const ControlResponse &reply = replies.at(i);
            if (reply.getStatus() == QLatin1String("650")) {
                if (queue)
                    queue->push(reply, sizes.at(i));
                else if (events)
                    events->handleEvent(reply);
                continue;
            }
            if (tc::debugOutputEnabled())
                tc::debug("Control Reply: %1").arg(reply.toString());
            std::lock_guard<std::mutex> lock(queueLock);
            if (waiters.isEmpty())
                continue;
            const QueuedWaiter next = waiters.takeFirst();
            if (next.discard)
                delete next.waiter;
            else
                next.waiter->setResult(true, reply, QString());
        }
        if (result == ControlSocket::ReadFault) {
            outcome = ReadFailed;
            break;
        }
        if (result == ControlSocket::ReadClosed) {
            outcome = ReadClosed;
            break;
        }
        if (result == ControlSocket::ReadIdle || (budgetMs >= 0 && clock.elapsed() >= budgetMs))
            break;
    }
    return outcome;
}

bool ControlConnection::hasWaiters()
{
    std::lock_guard<std::mutex> lock(queueLock);
    for (const QueuedWaiter &w : qAsConst(waiters)) {
        if (!w.discard)
            return true;
    }
    return false;
}

void ControlConnection::failWaiters(const QString &errmsg)
{
    std::lock_guard<std::mutex> lock(queueLock);
    for (const QueuedWaiter &w : qAsConst(waiters)) {
        if (w.discard)
            delete w.waiter;
        else
            w.waiter->setResult(false, ControlResponse(), errmsg);
    }
    waiters.clear();
}

void ControlConnection::fail(const QString &reason)
{
    {
        std::lock_guard<std::mutex> lock(statusLock);
        if (faulted)
            return;
        faulted = true;
        m_faultText = reason;
    }
    tc::error("Control connection failed: %1").arg(reason);
    failWaiters(reason);
    emit linkFailed(reason);
    if (QThread::currentThread() == this) {
        if (socket && !closed) {
            socket->abort();
            onDisconnected();
        }
        return;
    }
    std::lock_guard<std::mutex> lock(socketLock);
    if (!socket)
        return;
    socket->abort();
    QMetaObject::invokeMethod(
        socket,
        [this] {
            if (socket && !closed)
                onDisconnected();
        },
        Qt::QueuedConnection);
}

void ControlConnection::abandon(ReplyWaiter *waiter)
{
    std::lock_guard<std::mutex> lock(queueLock);
    for (QueuedWaiter &w : waiters) {
        if (w.waiter == waiter) {
            // Its reply, should it still come, keeps the order of the rest.
            w.waiter = new ReplyWaiter;
            w.discard = true;
            return;
        }
    }
}

bool ControlConnection::waitWithDeadline(const std::function<bool(int)> &done)
{
    const QCoreApplication *app = QCoreApplication::instance();
    const bool pump = keepResponsive && app && QThread::currentThread() == app->thread();
    const int limit = timeoutMs;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 left = limit - clock.elapsed();
        if (left <= 0)
            return done(0);
        if (done(pump ? int(qMin<qint64>(left, 10)) : int(left)))
            return true;
        if (pump)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

bool ControlConnection::post(const ControlRequest &cmd, const QueuedWaiter &queued, QString *errmsg)
{
    // Readers take only readerLock and queueLock: the write never waits for
    // one, even while it waits on the socket.
    std::lock_guard<std::mutex> lock(socketLock);
    if (!socket || !socket->isConnected() || status() != Connected)
        return tc::setError(errmsg, notConnectedText());
    if (faulted)
        return tc::setError(errmsg, faultText());
    std::lock_guard<std::mutex> queue(queueLock);
    // Queued together with the write, so the queue keeps the order of the
    // commands on the wire.
    waiters.append(queued);
    QString err;
    if (socket->sendCommand(cmd, &err))
        return true;
    waiters.removeLast();
    return tc::setError(errmsg, err);
}

void ControlConnection::kickWaiters()
{
    std::lock_guard<std::mutex> lock(queueLock);
    for (const QueuedWaiter &w : qAsConst(waiters)) {
        if (!w.discard)
            w.waiter->kick();
    }
}

bool ControlConnection::awaitReply(ReplyWaiter &waiter, int ms)
{
    if (waiter.waitFor(0))
        return true;
    if (!readerLock.try_lock())
        // Another thread reads; it hands us our reply or, leaving, the reading.
        return waiter.waitFor(ms);
    QElapsedTimer clock;
    clock.start();
    const bool pump = ms <= pumpSliceMs;
    ReadOutcome outcome = ReadOn;
    QString err;
    for (;;) {
        const qint64 left = ms - clock.elapsed();
        if (waiter.waitFor(0) || left <= 0)
            break;
        // The socket lives while we hold readerLock; the wait ends early when
        // data comes or the link is shut down.
        const int wait = int(qMin<qint64>(left, pump ? pumpSliceMs : readWaitSliceMs));
        outcome = readReplies(pump ? pumpSliceMs : -1, wait, &err);
        if (outcome != ReadOn)
            break;
    }
    readerLock.unlock();
    kickWaiters();
    handleOutcome(outcome, err);
    if (waiter.waitFor(0))
        return true;
    // The link ended under us: the waiter is failed as it closes.
    return outcome != ReadOn ? waiter.waitFor(int(qMax<qint64>(ms - clock.elapsed(), 0))) : false;
}

bool ControlConnection::sendCommand(const ControlRequest &cmd, QString *errmsg)
{
    // Its reply, when it comes, goes to a placeholder nobody waits for.
    auto *placeholder = new ReplyWaiter;
    if (!post(cmd, QueuedWaiter{placeholder, true}, errmsg)) {
        delete placeholder;
        return false;
    }
    return true;
}

bool ControlConnection::send(const ControlRequest &cmd, ControlResponse &reply, QString *errmsg)
{
    // A failed write fails the command at once.
    ReplyWaiter waiter;
    QString err;
    if (!post(cmd, QueuedWaiter{&waiter, false}, &err)) {
        tc::error("Failed to send control command (%1): %2").arg(cmd.keyword()).arg(err);
        return tc::setError(errmsg, err);
    }
    if (!waitWithDeadline([this, &waiter](int ms) { return awaitReply(waiter, ms); })) {
        abandon(&waiter);
        // Unless the reply came in while we gave up.
        if (!waiter.waitFor(0)) {
            const QString text =
                tr("Tor did not answer \"%1\" within %2 seconds.").arg(cmd.keyword()).arg(timeoutMs / 1000.0);
            fail(text);
            return tc::setError(errmsg, text);
        }
    }
    if (!waiter.getResult(reply, &err)) {
        tc::error("Failed to receive control reply: %1").arg(err);
        return tc::setError(errmsg, err);
    }
    return true;
}
