// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/controlsocket.h"

#include "common/qtcompat.h"
#include "torcontrol/debugmessage.h"
#include "torcontrol/replyreader.h"
#include "torcontrol/sendcommandevent.h"
#include "torcontrol/sendresultwaiter.h"
#include "torcontrol/stringutil.h"
#include "torcontrol/threadcheck.h"

#include <QLocalSocket>
#include <QTcpSocket>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const int lineWaitMs = 250;
const int pieceBufferSize = 1024;
// What one readAvailable takes from the socket's buffer.
const qint64 readPieceBytes = 64 * 1024;
// How long a direct write waits for room in a full socket buffer.
const int writeWaitMs = 10000;
} // namespace

ControlSocket::ControlSocket(int method)
    : m_tcpSocket(new QTcpSocket), m_localSocket(new QLocalSocket), m_method(method)
{
    if (m_method == Local) {
        m_device = m_localSocket;
        connect(m_localSocket, &QLocalSocket::readyRead, this, &ControlSocket::readyRead);
        connect(m_localSocket, &QLocalSocket::disconnected, this, &ControlSocket::disconnected);
        connect(m_localSocket, &QLocalSocket::connected, this, &ControlSocket::connected);
        connect(m_localSocket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError e) {
            // The local socket's codes are those of the TCP socket.
            emit error(static_cast<QAbstractSocket::SocketError>(e));
        });
        connect(m_localSocket, &QLocalSocket::stateChanged, this,
                [this](QLocalSocket::LocalSocketState s) { m_connected = s == QLocalSocket::ConnectedState; });
    } else {
        m_device = m_tcpSocket;
        connect(m_tcpSocket, &QTcpSocket::readyRead, this, &ControlSocket::readyRead);
        connect(m_tcpSocket, &QTcpSocket::disconnected, this, &ControlSocket::disconnected);
        connect(m_tcpSocket, &QTcpSocket::connected, this, &ControlSocket::connected);
        connect(m_tcpSocket, &QTcpSocket::errorOccurred, this, &ControlSocket::error);
        connect(m_tcpSocket, &QTcpSocket::stateChanged, this,
                [this](QAbstractSocket::SocketState s) { m_connected = s == QAbstractSocket::ConnectedState; });
    }
}

ControlSocket::~ControlSocket()
{
    // Nothing may reach us while the sockets go.
    m_tcpSocket->disconnect(this);
    m_localSocket->disconnect(this);
    closeWriter();
    delete m_tcpSocket;
    delete m_localSocket;
}

bool ControlSocket::isConnected() const
{
    return m_connected;
}

bool ControlSocket::deviceConnected() const
{
    if (m_method == Local)
        return m_localSocket->isValid() && m_localSocket->state() == QLocalSocket::ConnectedState;
    return m_tcpSocket->isValid() && m_tcpSocket->state() == QAbstractSocket::ConnectedState;
}

QString ControlSocket::deviceErrorText() const
{
    if (m_method == Local)
        return socketErrorText(static_cast<QAbstractSocket::SocketError>(m_localSocket->error()));
    return socketErrorText(m_tcpSocket->error());
}

void ControlSocket::connectToHost(const QHostAddress &address, quint16 port)
{
    m_tcpSocket->connectToHost(address, port, QIODevice::ReadWrite);
}

void ControlSocket::connectToServer(const QString &name)
{
    m_localSocket->connectToServer(name, QIODevice::ReadWrite);
}

void ControlSocket::disconnectFromHost()
{
    m_tcpSocket->disconnectFromHost();
}

void ControlSocket::disconnectFromServer()
{
    m_localSocket->disconnectFromServer();
}

void ControlSocket::abort()
{
    if (m_method == Local)
        m_localSocket->abort();
    else
        m_tcpSocket->abort();
    m_pending.clear();
    m_reader.reset();
    m_replyBytes = 0;
}

bool ControlSocket::inReply() const
{
    return !m_pending.isEmpty() || m_replyBytes > 0;
}

ControlSocket::ReadResult ControlSocket::readAvailable(QList<ControlResponse> &replies, QList<qint64> *sizes,
                                                       QString *errmsg)
{
    if (m_device->bytesAvailable() <= 0)
        return ReadIdle;
    m_pending += m_device->read(readPieceBytes);
    int start = 0;
    ReadResult result = ReadMore;
    for (;;) {
        const int end = m_pending.indexOf('\n', start);
        if (end < 0)
            break;
        const int length = end + 1 - start;
        m_replyBytes += length;
        if (length > MaxLineBytes) {
            result = ReadFault;
            tc::setError(errmsg, tr("Tor sent a line longer than %1 MB.").arg(MaxLineBytes >> 20));
            break;
        }
        if (m_replyBytes > MaxReplyBytes) {
            result = ReadFault;
            tc::setError(errmsg, tr("Tor sent a reply longer than %1 MB.").arg(MaxReplyBytes >> 20));
            break;
        }
        const QString line = qtcompat::fromLocal8Bit(m_pending.constData() + start, length);
        start = end + 1;
        switch (m_reader.addLine(line)) {
        case ReplyReader::Invalid:
            tc::error("Unable to read control reply: Invalid control reply. [%1]").arg(line);
            m_reader.reset();
            m_replyBytes = 0;
            break;
        case ReplyReader::Complete:
            replies.append(m_reader.takeResponse());
            if (sizes)
                sizes->append(m_replyBytes);
            m_replyBytes = 0;
            break;
        case ReplyReader::NeedMoreLines:
            break;
        }
    }
    m_pending.remove(0, start);
    if (result != ReadFault && m_pending.size() > MaxLineBytes) {
        result = ReadFault;
        tc::setError(errmsg, tr("Tor sent a line longer than %1 MB.").arg(MaxLineBytes >> 20));
    }
    if (result == ReadFault) {
        m_pending.clear();
        m_reader.reset();
        m_replyBytes = 0;
        return ReadFault;
    }
    return m_device->bytesAvailable() > 0 ? ReadMore : ReadIdle;
}

bool ControlSocket::canReadLine() const
{
    return m_device->canReadLine();
}

bool ControlSocket::sendCommand(const ControlRequest &cmd, QString *errmsg)
{
    if (!deviceConnected())
        return tc::setError(errmsg, tr("Control socket is not connected."));
    const QString text = cmd.toString();
    tc::debug("Control Command: %1").arg(text.trimmed());
    const QByteArray bytes = qtcompat::toLocal8Bit(text);
    if (m_device->write(bytes) != bytes.size())
        return tc::setError(errmsg, tr("Error sending control command. [%1]").arg(deviceErrorText()));
    if (m_method == Local)
        m_localSocket->flush();
    else
        m_tcpSocket->flush();
    return true;
}

bool ControlSocket::readLine(QString &line, QString *errmsg)
{
    if (!m_device->canReadLine()) {
        for (;;) {
            if (!deviceConnected())
                return tc::setError(errmsg, tr("Socket disconnected while attempting to read a line of data."));
            m_device->waitForReadyRead(lineWaitMs);
            if (m_device->canReadLine())
                break;
        }
    }
    line.clear();
    char buffer[pieceBufferSize];
    for (;;) {
        const qint64 n = m_device->readLine(buffer, sizeof(buffer));
        if (n < 0)
            return tc::setError(errmsg, deviceErrorText());
        line += qtcompat::fromLocal8Bit(buffer, int(n));
        if (n > 0 && buffer[n - 1] == '\n')
            return true;
        if (n == 0 && !m_device->canReadLine())
            return tc::setError(errmsg, tr("Socket disconnected while attempting to read a line of data."));
    }
}

bool ControlSocket::readReply(ControlResponse &reply, QString *errmsg)
{
    if (!deviceConnected())
        return false;
    ReplyReader reader;
    QString line;
    for (;;) {
        if (!readLine(line, errmsg)) {
            reply = reader.response();
            return false;
        }
        switch (reader.addLine(line)) {
        case ReplyReader::Invalid:
            reply = reader.response();
            return tc::setError(errmsg, tr("Invalid control reply. [%1]").arg(line));
        case ReplyReader::Complete:
            reply = reader.takeResponse();
            return true;
        case ReplyReader::NeedMoreLines:
            break;
        }
    }
}

QString ControlSocket::socketErrorText(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("Connection refused by peer.");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("Remote host closed the connection.");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("Host address not found.");
    case QAbstractSocket::SocketAccessError:
        return QStringLiteral("Insufficient access privileges.");
    case QAbstractSocket::SocketResourceError:
        return QStringLiteral("Insufficient resources.");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("Socket operation timed out.");
    case QAbstractSocket::DatagramTooLargeError:
        return QStringLiteral("Datagram size exceeded the operating system limit.");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("Network error occurred.");
    case QAbstractSocket::AddressInUseError:
        return QStringLiteral("Specified address already in use.");
    case QAbstractSocket::SocketAddressNotAvailableError:
        return QStringLiteral("Specified address does not belong to the host.");
    case QAbstractSocket::UnsupportedSocketOperationError:
        return QStringLiteral("The requested operation is not supported.");
    default:
        return QStringLiteral("An unidentified error occurred.");
    }
}

void ControlSocket::customEvent(QEvent *event)
{
    // Made on the sender's thread.
    tc::threadCheckAcquire(event);
    if (event->type() != SendCommandEvent::EventType)
        return;
    auto *sendEvent = dynamic_cast<SendCommandEvent *>(event);
    if (!sendEvent)
        return;
    QString errmsg;
    const bool ok = sendCommand(sendEvent->command(), &errmsg);
    sendEvent->deliver(ok, errmsg);
    event->accept();
}

void ControlSocket::openWriter()
{
    const qintptr fd = m_method == Local ? m_localSocket->socketDescriptor() : m_tcpSocket->socketDescriptor();
    std::lock_guard<std::mutex> lock(m_writerLock);
    if (m_writer >= 0)
        ::close(m_writer);
    m_writer = fd >= 0 ? ::fcntl(int(fd), F_DUPFD_CLOEXEC, 0) : -1;
}

void ControlSocket::closeWriter()
{
    std::lock_guard<std::mutex> lock(m_writerLock);
    if (m_writer >= 0)
        ::close(m_writer);
    m_writer = -1;
}

bool ControlSocket::hasWriter() const
{
    std::lock_guard<std::mutex> lock(m_writerLock);
    return m_writer >= 0;
}

bool ControlSocket::writeDirect(const ControlRequest &cmd, QString *errmsg)
{
    std::lock_guard<std::mutex> lock(m_writerLock);
    if (m_writer < 0 || !m_connected)
        return tc::setError(errmsg, tr("Control socket is not connected."));
    const QString text = cmd.toString();
    tc::debug("Control Command: %1").arg(text.trimmed());
    const QByteArray bytes = qtcompat::toLocal8Bit(text);
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::send(m_writer, bytes.constData() + written, size_t(bytes.size() - written), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        pollfd room{m_writer, POLLOUT, 0};
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ::poll(&room, 1, writeWaitMs) > 0)
            continue;
        return tc::setError(errmsg, tr("Error sending control command. [%1]")
                                        .arg(QString::fromLocal8Bit(std::strerror(n < 0 ? errno : EPIPE))));
    }
    return true;
}
