// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "torcontrol/controlrequest.h"
#include "torcontrol/controlresponse.h"
#include "torcontrol/replyreader.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QList>
#include <QObject>

#include <atomic>
#include <mutex>

class QSocketNotifier;

// The transport to the control port, on a plain socket. Made, connected and
// watched on the control thread; commands are written from any thread, and
// whoever reads (one at a time, under its owner's lock) takes what has
// arrived, or waits for it. The descriptor stays valid until the object
// goes, so a thread may wait on it while another shuts it down.
class ControlSocket : public QObject
{
    Q_OBJECT

public:
    enum Method
    {
        Tcp = 0,
        Local = 1
    };

    explicit ControlSocket(int method = Tcp);
    ~ControlSocket() override;

    // Safe from any thread.
    bool isConnected() const;

    // The outcome comes as connected() or error(), never before the call returns.
    void connectToHost(const QHostAddress &address, quint16 port);
    // A name without a leading slash is looked for in the temporary folder.
    void connectToServer(const QString &name);

    // Writes cmd whole, from any thread; false with errmsg set when it could not.
    bool sendCommand(const ControlRequest &cmd, QString *errmsg = nullptr);

    // A line longer than this, or a reply longer than MaxReplyBytes, is a
    // fault: the peer is not a control port we can follow.
    static const int MaxLineBytes = 1024 * 1024;
    static const qint64 MaxReplyBytes = 64LL * 1024 * 1024;
    enum ReadResult
    {
        ReadIdle,
        ReadMore,
        ReadFault,
        // The peer closed the connection (or reset it); nothing more comes.
        ReadClosed
    };
    // Takes one piece of what has arrived; the replies it completes go to
    // replies. ReadMore: call again, data is left. sizes, when given, gets
    // the byte count of each. With waitMs > 0 it first waits that long for
    // data to come (ReadIdle when none did); a shutdown ends the wait.
    ReadResult readAvailable(QList<ControlResponse> &replies, QList<qint64> *sizes = nullptr, QString *errmsg = nullptr,
                             int waitMs = 0);
    // True while a reply is read only in part.
    bool inReply() const;

    // Control thread: whether the socket's arrivals are announced by readyRead().
    void setReadNotification(bool on);

    // Any thread: ends the connection both ways at once, no signal; a
    // waiting reader returns and sees it closed.
    void abort();

    static QString socketErrorText(QAbstractSocket::SocketError error);

public slots:
    // Closes the connection (either kind) and says so with disconnected().
    void disconnectFromHost();

signals:
    void readyRead();
    void disconnected();
    void connected();
    void error(QAbstractSocket::SocketError error);

private:
    void startConnect(int family, const void *address, unsigned length);
    void finishConnect();
    void connectFailed(int err);
    // Announced from the event loop, as a connect's outcome always is.
    void reportError(QAbstractSocket::SocketError code);
    void closeDescriptor();
    void shutDown();

    int m_method;
    int m_fd = -1;
    std::atomic<bool> m_connected{false};
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    // Reader's state (under the owner's read lock).
    int m_waitSet = -1;
    bool m_eof = false;
    QByteArray m_pending;
    ReplyReader m_reader;
    qint64 m_replyBytes = 0;
};
