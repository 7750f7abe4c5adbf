// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/platform/instancechannel.h"

#include "common/platform/runtimefolder.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>
#include <QtEndian>

#include <sys/socket.h>
#include <unistd.h>

// A peer that connects and then sends nothing is dropped after this long.
static const int PeerTimeoutMs = 5000;

InstanceChannel::InstanceChannel(quint32 handle, QObject *parent) : QObject(parent)
{
    listen(handle);
}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::socketPath(quint32 handle)
{
    const QString folder = userRuntimeFolder();
    if (folder.isEmpty())
        return QString();
    return QStringLiteral("%1/corvane-%2-%3.sock")
        .arg(folder)
        .arg(static_cast<qulonglong>(getuid()))
        .arg(handle, 8, 16, QLatin1Char('0'));
}

bool InstanceChannel::listen(quint32 handle)
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    m_handle = handle;
    const QString path = socketPath(handle);
    if (handle == 0 || path.isEmpty())
        return false;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A copy that died left its socket file behind; the instance mutex has
    // already told us that no copy is running under this name.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::acceptConnections);
    return true;
}

bool InstanceChannel::isListening() const
{
    return m_server && m_server->isListening();
}

static bool peerIsThisUser(QLocalSocket *socket)
{
    struct ucred cred;
    socklen_t len = sizeof(cred);
    if (getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == getuid();
}

void InstanceChannel::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QTimer::singleShot(PeerTimeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        if (socket->bytesAvailable() > 0)
            readRequest(socket);
    }
}

void InstanceChannel::readRequest(QLocalSocket *socket)
{
    if (socket->property("answered").toBool() || socket->bytesAvailable() < 4)
        return;
    socket->setProperty("answered", true);
    const QByteArray data = socket->read(4);
    const quint32 message = qFromLittleEndian<quint32>(data.constData());
    quint32 answer = 0;
    if (message == ActivateRequest) {
        emit activationRequested();
        answer = ActivateAnswer;
    }
    uchar out[4];
    qToLittleEndian(answer, out);
    socket->write(reinterpret_cast<const char *>(out), 4);
    socket->flush();
    socket->disconnectFromServer();
}

bool InstanceChannel::request(quint32 handle, quint32 message, quint32 *answer, int timeoutMs)
{
    const QString path = socketPath(handle);
    if (handle == 0 || path.isEmpty())
        return false;
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return false;
    uchar out[4];
    qToLittleEndian(message, out);
    if (socket.write(reinterpret_cast<const char *>(out), 4) != 4)
        return false;
    socket.flush();
    while (socket.bytesAvailable() < 4) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
    }
    if (socket.bytesAvailable() < 4)
        return false;
    const QByteArray data = socket.read(4);
    if (answer)
        *answer = qFromLittleEndian<quint32>(data.constData());
    return true;
}
