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

class QIODevice;
class QLocalSocket;
class QTcpSocket;

// The transport to the control port: writes one command, reads one complete
// reply. Lives on the control thread; other threads only ask isConnected(),
// write through the writer (under their owner's lock), or post a
// SendCommandEvent to have a command written.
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

    void connectToHost(const QHostAddress &address, quint16 port);
    void connectToServer(const QString &name);

    bool canReadLine() const;
    bool sendCommand(const ControlRequest &cmd, QString *errmsg = nullptr);

    // A descriptor of the connected socket's own, so that a sending thread
    // writes its command itself instead of handing it to the control thread.
    // Opened and closed on the control thread (connected, disconnected).
    void openWriter();
    void closeWriter();
    bool hasWriter() const;
    // Writes cmd whole on the writer, from any thread; false with errmsg set
    // when it could not.
    bool writeDirect(const ControlRequest &cmd, QString *errmsg = nullptr);
    bool readReply(ControlResponse &reply, QString *errmsg = nullptr);

    // A line longer than this, or a reply longer than MaxReplyBytes, is a
    // fault: the peer is not a control port we can follow.
    static const int MaxLineBytes = 1024 * 1024;
    static const qint64 MaxReplyBytes = 64LL * 1024 * 1024;
    enum ReadResult
    {
        ReadIdle,
        ReadMore,
        ReadFault
    };
    // Takes one piece of what has arrived, never waiting; the replies it
    // completes go to replies. ReadMore: call again, data is left.
    // sizes, when given, gets the byte count of each.
    ReadResult readAvailable(QList<ControlResponse> &replies, QList<qint64> *sizes = nullptr,
                             QString *errmsg = nullptr);
    // True while a reply is read only in part.
    bool inReply() const;
    // Closes at once, dropping what is unsent or unread.
    void abort();

    static QString socketErrorText(QAbstractSocket::SocketError error);

public slots:
    void disconnectFromHost();
    void disconnectFromServer();

signals:
    void readyRead();
    void disconnected();
    void connected();
    void error(QAbstractSocket::SocketError error);

protected:
    void customEvent(QEvent *event) override;

private:
    bool readLine(QString &line, QString *errmsg);
    bool deviceConnected() const;
    QString deviceErrorText() const;

    QTcpSocket *m_tcpSocket;
    QLocalSocket *m_localSocket;
    int m_method;
    QIODevice *m_device;
    std::atomic<bool> m_connected{false};
    // Guards m_writer: a write and the closing never overlap.
    mutable std::mutex m_writerLock;
    int m_writer = -1;
    QByteArray m_pending;
    ReplyReader m_reader;
    qint64 m_replyBytes = 0;
};
