// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/controlsocket.h"

#include "common/qtcompat.h"
#include "torcontrol/debugmessage.h"
#include "torcontrol/stringutil.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// What one readAvailable takes from the socket.
const int readPieceBytes = 64 * 1024;
// How long a write waits for room in a full socket buffer.
const int writeWaitMs = 10000;

QAbstractSocket::SocketError errorFor(int err)
{
    switch (err) {
    case ECONNREFUSED:
        return QAbstractSocket::ConnectionRefusedError;
    case ECONNRESET:
    case EPIPE:
        return QAbstractSocket::RemoteHostClosedError;
    case ENOENT:
        return QAbstractSocket::HostNotFoundError;
    case EACCES:
    case EPERM:
        return QAbstractSocket::SocketAccessError;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case EAGAIN:
        return QAbstractSocket::SocketResourceError;
    case ETIMEDOUT:
        return QAbstractSocket::SocketTimeoutError;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
        return QAbstractSocket::NetworkError;
    case EADDRINUSE:
        return QAbstractSocket::AddressInUseError;
    case EADDRNOTAVAIL:
        return QAbstractSocket::SocketAddressNotAvailableError;
    case EAFNOSUPPORT:
    case EPROTONOSUPPORT:
        return QAbstractSocket::UnsupportedSocketOperationError;
    default:
        return QAbstractSocket::UnknownSocketError;
    }
}
} // namespace

ControlSocket::ControlSocket(int method) : m_method(method) {}

ControlSocket::~ControlSocket()
{
    closeDescriptor();
}

bool ControlSocket::isConnected() const
{
    return m_connected;
}

void ControlSocket::closeDescriptor()
{
    // Possibly from a notifier's own signal: they go once it has returned.
    for (QSocketNotifier *notifier : {m_readNotifier, m_writeNotifier}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    m_readNotifier = nullptr;
    m_writeNotifier = nullptr;
    m_connected = false;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void ControlSocket::connectToHost(const QHostAddress &address, quint16 port)
{
    if (address.isNull()) {
        closeDescriptor();
        reportError(QAbstractSocket::HostNotFoundError);
        return;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&to.sin6_addr, &bytes, sizeof(to.sin6_addr));
        startConnect(AF_INET6, &to, sizeof(to));
        return;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address.toIPv4Address());
    startConnect(AF_INET, &to, sizeof(to));
}

void ControlSocket::connectToServer(const QString &name)
{
    const QString path = name.startsWith(QLatin1Char('/')) ? name : QDir::tempPath() + QLatin1Char('/') + name;
    const QByteArray bytes = QFile::encodeName(path);
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    if (bytes.size() >= int(sizeof(to.sun_path))) {
        connectFailed(ENAMETOOLONG);
        return;
    }
    std::memcpy(to.sun_path, bytes.constData(), size_t(bytes.size()));
    startConnect(AF_UNIX, &to, sizeof(to));
}

void ControlSocket::startConnect(int family, const void *address, unsigned length)
{
    closeDescriptor();
    m_eof = false;
    m_pending.clear();
    m_reader.reset();
    m_replyBytes = 0;
    m_fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        connectFailed(errno);
        return;
    }
    if (::connect(m_fd, static_cast<const sockaddr *>(address), socklen_t(length)) == 0) {
        QMetaObject::invokeMethod(
            this, [this] { finishConnect(); }, Qt::QueuedConnection);
        return;
    }
    if (errno != EINPROGRESS) {
        connectFailed(errno);
        return;
    }
    m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] {
        m_writeNotifier->setEnabled(false);
        int err = 0;
        socklen_t size = sizeof(err);
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0)
            err = errno;
        if (err)
            connectFailed(err);
        else
            finishConnect();
    });
}

void ControlSocket::finishConnect()
{
    if (m_writeNotifier)
        m_writeNotifier->deleteLater();
    m_writeNotifier = nullptr;
    if (m_fd < 0)
        return;
    // Blocking from now on: a reader that waits does so in recv(); every
    // other read and write says MSG_DONTWAIT.
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK);
    m_waitSet = -1;
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &ControlSocket::readyRead);
    m_connected = true;
    emit connected();
}

void ControlSocket::connectFailed(int err)
{
    tc::debug("Control socket connect failed: %1").arg(QString::fromLocal8Bit(std::strerror(err)));
    closeDescriptor();
    reportError(errorFor(err));
}

void ControlSocket::reportError(QAbstractSocket::SocketError code)
{
    QMetaObject::invokeMethod(
        this, [this, code] { emit error(code); }, Qt::QueuedConnection);
}

void ControlSocket::shutDown()
{
    m_connected = false;
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

void ControlSocket::disconnectFromHost()
{
    const bool was = m_connected;
    shutDown();
    setReadNotification(false);
    if (was)
        emit disconnected();
}

void ControlSocket::abort()
{
    shutDown();
}

void ControlSocket::setReadNotification(bool on)
{
    if (m_readNotifier)
        m_readNotifier->setEnabled(on);
}

bool ControlSocket::inReply() const
{
    return !m_pending.isEmpty() || m_replyBytes > 0;
}

ControlSocket::ReadResult ControlSocket::readAvailable(QList<ControlResponse> &replies, QList<qint64> *sizes,
                                                       QString *errmsg, int waitMs)
{
    if (m_eof || m_fd < 0)
        return ReadClosed;
    if (waitMs > 0 && waitMs != m_waitSet) {
        const timeval limit{waitMs / 1000, (waitMs % 1000) * 1000};
        if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0)
            m_waitSet = waitMs;
        else
            waitMs = 0;
    }
    const int old = m_pending.size();
    m_pending.resize(old + readPieceBytes);
    const ssize_t n = ::recv(m_fd, m_pending.data() + old, readPieceBytes, waitMs > 0 ? 0 : MSG_DONTWAIT);
    const int err = errno;
    m_pending.resize(old + int(qMax<ssize_t>(n, 0)));
    if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK || err == EINTR))
        return ReadIdle;
    if (n <= 0) {
        if (n < 0)
            tc::debug("Control socket read failed: %1").arg(QString::fromLocal8Bit(std::strerror(err)));
        m_eof = true;
        m_connected = false;
        return ReadClosed;
    }
    int start = 0;
    ReadResult result = n < readPieceBytes ? ReadIdle : ReadMore;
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
    }
    return result;
}

bool ControlSocket::sendCommand(const ControlRequest &cmd, QString *errmsg)
{
    if (!m_connected || m_fd < 0)
        return tc::setError(errmsg, tr("Control socket is not connected."));
    const QString text = cmd.toString();
    tc::debug("Control Command: %1").arg(text.trimmed());
    const QByteArray bytes = qtcompat::toLocal8Bit(text);
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::send(m_fd, bytes.constData() + written, size_t(bytes.size() - written), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        pollfd room{m_fd, POLLOUT, 0};
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ::poll(&room, 1, writeWaitMs) > 0)
            continue;
        return tc::setError(errmsg, tr("Error sending control command. [%1]")
                                        .arg(QString::fromLocal8Bit(std::strerror(n < 0 ? errno : EPIPE))));
    }
    return true;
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
    // Codes without a case above, such as the proxy and TLS ones, end here.
    default:
        return QStringLiteral("An unidentified error occurred.");
    }
}
