// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <atomic>

class QTcpServer;

// A control port that answers from a fixed relay set, on its own thread:
// GETINFO ns/all, md/all, desc/all-recent, md/id/ and desc/id/ (many keys a
// request, as tor: one unknown key refuses them all), GETCONF of the
// descriptor mode, and 250 OK for the rest. Enough for the country list refresh.
class FakeControlServer : public QObject
{
    Q_OBJECT

public:
    struct Relay
    {
        QString name;
        QByteArray identity; // 20 bytes
        QString address;
        quint64 bandwidth = 0; // KB/s, the consensus weight
        bool running = true;
    };

    FakeControlServer();
    ~FakeControlServer() override;

    void setRelays(const QList<Relay> &relays, bool microdescriptors = true);
    // Closes the client connection after this many descriptor answers, a
    // whole md/all or desc/all-recent counting as one (negative: never).
    void setDisconnectAfterDescriptors(int count);
    // Answers md/all and desc/all-recent with 552, as an older tor would.
    void setRefuseAll(bool refuse) { refuseAll = refuse; }
    // Answers SETCONF with 552 (as tor does for a value it refuses).
    void setRefuseSetConf(bool refuse) { refuseSetConf = refuse; }
    bool start();
    quint16 port() const { return listenPort; }

    // Every command line received so far, in order.
    QStringList commands() const;
    // The cookie whose knowledge the SAFECOOKIE answers prove (default: none).
    void setCookie(const QByteArray &value);

    // Tor's answers to PROTOCOLINFO and AUTHCHALLENGE for cookie; with
    // impostor the server hash is wrong, as from a port that lacks the cookie.
    // Empty for any other line.
    static QByteArray safeCookieAnswer(const QByteArray &line, const QByteArray &cookie, bool impostor = false);

    static QList<Relay> randomRelays(int count, quint32 seed);
    static QString fingerprintOf(const Relay &relay);

private:
    void serve();
    QByteArray answer(const QByteArray &line, bool &disconnect);

    QThread thread;
    QTcpServer *server = nullptr;
    quint16 listenPort = 0;
    QByteArray nsAll;
    QHash<QString, QByteArray> descriptors;
    QByteArray allDescriptors;
    std::atomic<bool> refuseAll{false};
    bool micro = true;
    int disconnectAfter = -1;
    int descriptorsServed = 0;
    std::atomic<bool> refuseSetConf{false};
    QByteArray cookie;
    mutable QMutex mutex;
    QStringList received;
};
