// SPDX-License-Identifier: GPL-3.0-or-later
#include "faketorserver.h"

#include "torcontrol/threadcheck.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <future>

namespace {

// A call for the server thread, carried by a plain event (made before it is
// handed over, which thread checkers can follow).
class RunEvent : public QEvent
{
public:
    RunEvent(const std::function<void()> &f, std::promise<void> *done)
        : QEvent(QEvent::Type(QEvent::User + 1)), f(f), done(done)
    {}
    std::function<void()> f;
    std::promise<void> *done;
};

class ServerContext : public QObject
{
protected:
    void customEvent(QEvent *event) override
    {
        tc::threadCheckAcquire(event);
        auto *run = static_cast<RunEvent *>(event);
        run->f();
        run->done->set_value();
    }
};

} // namespace

FakeTorServer::FakeTorServer()
{
    m_context = new ServerContext;
    m_context->moveToThread(&m_thread);
    QObject::connect(
        &m_thread, &QThread::finished, &m_thread, [this] { tc::threadCheckRelease(this); }, Qt::DirectConnection);
    m_thread.start();
}

// Runs f on the server thread and waits for it.
void FakeTorServer::runOnThread(const std::function<void()> &f)
{
    std::promise<void> done;
    auto *event = new RunEvent(f, &done);
    tc::threadCheckRelease(event);
    QCoreApplication::postEvent(m_context, event);
    done.get_future().wait();
}

FakeTorServer::~FakeTorServer()
{
    // Deleted on its own thread as that thread ends.
    m_context->deleteLater();
    m_thread.quit();
    m_thread.wait();
    tc::threadCheckAcquire(this);
}

bool FakeTorServer::listen(quint16 port)
{
    bool ok = false;
    runOnThread([this, port, &ok] {
        if (!m_server) {
            m_server = new QTcpServer(m_context);
            QObject::connect(m_server, &QTcpServer::newConnection, m_context, [this] { onNewConnection(); });
        }
        ok = m_server->listen(QHostAddress::LocalHost, port);
        if (ok)
            m_port = m_server->serverPort();
    });
    return ok;
}

void FakeTorServer::stopListening()
{
    runOnThread([this] {
        if (m_server)
            m_server->close();
    });
}

FakeTorServer::Step FakeTorServer::reply(const QByteArray &bytes, bool close)
{
    Step step;
    step.chunks << Chunk{0, bytes};
    step.close = close;
    return step;
}

void FakeTorServer::addStep(const Step &step)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_steps << step;
}

void FakeTorServer::setResponder(std::function<QByteArray(const QByteArray &)> responder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_responder = std::move(responder);
}

void FakeTorServer::setGreeting(const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_greeting = bytes;
}

QList<QByteArray> FakeTorServer::received()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

int FakeTorServer::connectionCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections;
}

namespace {
// Clear of the test network's fixed ports and below 32768.
const quint32 firstFixedPort = 22000;
const quint32 lastFixedPort = 32000;
} // namespace

quint16 FakeTorServer::freePort()
{
    // Below the kernel's ephemeral range: a port it hands out for some other
    // test's outgoing connection would make a later bind on it fail.
    static std::atomic<quint32> seed{quint32(QCoreApplication::applicationPid()) * 2654435761u};
    for (int attempt = 0; attempt < 200; ++attempt) {
        const quint32 pick = (seed.fetch_add(7919) * 2654435761u) >> 8;
        const quint16 port = quint16(firstFixedPort + pick % (lastFixedPort - firstFixedPort + 1));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

void FakeTorServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(m_context);
        QByteArray greeting;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_connections;
            greeting = m_greeting;
        }
        QObject::connect(socket, &QTcpSocket::readyRead, m_context, [this, socket] { onReadyRead(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (!greeting.isEmpty())
            socket->write(greeting);
    }
}

void FakeTorServer::onReadyRead(QTcpSocket *socket)
{
    while (socket->canReadLine()) {
        QByteArray line = socket->readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        Step step;
        bool answer = true;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received << line;
            if (!m_steps.isEmpty())
                step = m_steps.takeFirst();
            else if (m_responder)
                step = reply(m_responder(line));
            else
                answer = false;
        }
        if (answer)
            play(socket, step);
    }
}

void FakeTorServer::play(QTcpSocket *socket, const Step &step)
{
    QPointer<QTcpSocket> guard(socket);
    int delay = 0;
    for (const Chunk &chunk : step.chunks) {
        delay += chunk.delayMs;
        if (delay == 0) {
            // Out at once, not on the next turn of the event loop.
            socket->write(chunk.bytes);
            socket->flush();
        } else {
            QTimer::singleShot(delay, socket, [guard, bytes = chunk.bytes] {
                if (guard)
                    guard->write(bytes);
            });
        }
    }
    if (step.close) {
        QTimer::singleShot(delay, socket, [guard] {
            if (guard) {
                guard->flush();
                guard->disconnectFromHost();
            }
        });
    }
}
