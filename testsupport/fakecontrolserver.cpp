// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakecontrolserver.h"

#include <QMessageAuthenticationCode>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

const char *const onionKey = "onion-key\r\n"
                             "-----BEGIN RSA PUBLIC KEY-----\r\n"
                             "MIGJAoGBANYqtoMv7lvHJCJdCwkOKzC0o3OLF6IEjxhyxp1SDSN8mET17QgbMoGr\r\n"
                             "lYve7Cx0xLB38pCXYo41GsFyk85BiBtS3jvGYVzzLCCFjPMG8LAPCsfgp6QZwSEn\r\n"
                             "v3YGeuyELC396okuxNIn9W/2fu3zigYOBLBU3FPoM9ApdJX7+QElAgMBAAE=\r\n"
                             "-----END RSA PUBLIC KEY-----\r\n";

QByteArray base64NoPad(const QByteArray &bytes)
{
    QByteArray text = bytes.toBase64();
    while (text.endsWith('='))
        text.chop(1);
    return text;
}

} // namespace

FakeControlServer::FakeControlServer()
{
    thread.setObjectName(QStringLiteral("fake control port"));
}

FakeControlServer::~FakeControlServer()
{
    // The server and its client sockets go on their own thread, closing the connections.
    if (server)
        QMetaObject::invokeMethod(
            server, [this] { delete server; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

QString FakeControlServer::fingerprintOf(const Relay &relay)
{
    return QString::fromLatin1(relay.identity.toHex().toUpper());
}

QList<FakeControlServer::Relay> FakeControlServer::randomRelays(int count, quint32 seed)
{
    QRandomGenerator random(seed);
    QList<Relay> relays;
    for (int i = 0; i < count; ++i) {
        Relay r;
        r.name = QStringLiteral("relay%1").arg(i);
        for (int b = 0; b < 20; ++b)
            r.identity.append(char(random.bounded(256)));
        // Public unicast addresses, spread over the whole range.
        r.address = QStringLiteral("%1.%2.%3.%4")
                        .arg(1 + random.bounded(222))
                        .arg(random.bounded(256))
                        .arg(random.bounded(256))
                        .arg(1 + random.bounded(254));
        r.bandwidth = 10 + random.bounded(5000);
        relays.append(r);
    }
    return relays;
}

void FakeControlServer::setRelays(const QList<Relay> &relays, bool microdescriptors)
{
    micro = microdescriptors;
    nsAll = "250+ns/all=\r\n";
    descriptors.clear();
    allDescriptors.clear();
    for (const Relay &r : relays) {
        const QByteArray digest = QByteArray(20, char(0x5a));
        nsAll += "r " + r.name.toLatin1() + ' ' + base64NoPad(r.identity) + ' ' + base64NoPad(digest) +
                 " 2038-01-01 00:00:00 " + r.address.toLatin1() + " 9001 0\r\n";
        nsAll += r.running ? "s Fast Guard Running Stable Valid\r\n" : "s Fast Valid\r\n";
        nsAll += "w Bandwidth=" + QByteArray::number(r.bandwidth) + "\r\n";
        if (!microdescriptors)
            nsAll += "p reject 1-65535\r\n";
        const QString fp = fingerprintOf(r);
        QByteArray body;
        if (microdescriptors) {
            body = QByteArray(onionKey) + "ntor-onion-key TY+86r6v4Mb8RfmkICq32cbYF6Yl2oT4/rIyE+4heUQ\r\n" +
                   "id ed25519 abLxB73y0WLsh6CUZZ2PFamM7sWixOfeIPQVG7+DDo4\r\n";
        } else {
            QByteArray spaced;
            for (int i = 0; i < fp.size(); i += 4)
                spaced += (i ? " " : "") + fp.mid(i, 4).toLatin1();
            const QByteArray bytes = QByteArray::number(r.bandwidth * 1024);
            body = "router " + r.name.toLatin1() + ' ' + r.address.toLatin1() + " 9001 0 0\r\n" +
                   "platform Tor 0.4.9.11 on Linux\r\npublished 2026-12-18 16:01:41\r\n" + "fingerprint " + spaced +
                   "\r\nuptime 8\r\nbandwidth " + bytes + ' ' + bytes + ' ' + bytes + "\r\n" + onionKey;
        }
        descriptors.insert(fp, body);
        allDescriptors += body;
    }
    nsAll += ".\r\n250 OK\r\n";
}

void FakeControlServer::setDisconnectAfterDescriptors(int count)
{
    disconnectAfter = count;
}

QStringList FakeControlServer::commands() const
{
    QMutexLocker lock(&mutex);
    return received;
}

bool FakeControlServer::start()
{
    thread.start();
    QSemaphore ready;
    bool ok = false;
    QObject context;
    context.moveToThread(&thread);
    QMetaObject::invokeMethod(
        &context,
        [this, &ready, &ok] {
            server = new QTcpServer;
            ok = server->listen(QHostAddress::LocalHost, 0);
            listenPort = server->serverPort();
            QObject::connect(server, &QTcpServer::newConnection, server, [this] { serve(); });
            ready.release();
        },
        Qt::QueuedConnection);
    ready.acquire();
    // Let the server thread drop its hold of the context before it goes away.
    QMetaObject::invokeMethod(
        &context, [&ready] { ready.release(); }, Qt::QueuedConnection);
    ready.acquire();
    return ok;
}

void FakeControlServer::serve()
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine().trimmed();
                bool disconnect = false;
                socket->write(answer(line, disconnect));
                if (disconnect) {
                    socket->flush();
                    socket->disconnectFromHost();
                    return;
                }
            }
        });
    }
}

void FakeControlServer::setCookie(const QByteArray &value)
{
    QMutexLocker lock(&mutex);
    cookie = value;
}

QByteArray FakeControlServer::safeCookieAnswer(const QByteArray &line, const QByteArray &cookie, bool impostor)
{
    const QList<QByteArray> words = line.split(' ');
    const QByteArray command = words.value(0).toUpper();
    if (command == "PROTOCOLINFO")
        return "250-PROTOCOLINFO 1\r\n250-AUTH METHODS=COOKIE,SAFECOOKIE COOKIEFILE=\"/nonexistent\"\r\n"
               "250-VERSION Tor=\"0.4.9.11\"\r\n250 OK\r\n";
    if (command != "AUTHCHALLENGE")
        return QByteArray();
    const QByteArray clientNonce = QByteArray::fromHex(words.value(2));
    const QByteArray serverNonce(32, '\x5a');
    QByteArray hash = QMessageAuthenticationCode::hash(cookie + clientNonce + serverNonce,
                                                       "Tor safe cookie authentication server-to-controller hash",
                                                       QCryptographicHash::Sha256);
    if (impostor)
        hash[0] = char(hash[0] ^ 1);
    return "250 AUTHCHALLENGE SERVERHASH=" + hash.toHex().toUpper() + " SERVERNONCE=" + serverNonce.toHex().toUpper() +
           "\r\n";
}

QByteArray FakeControlServer::answer(const QByteArray &line, bool &disconnect)
{
    QByteArray knownCookie;
    {
        QMutexLocker lock(&mutex);
        received << QString::fromLatin1(line);
        knownCookie = cookie;
    }
    const QByteArray safeCookie = safeCookieAnswer(line, knownCookie);
    if (!safeCookie.isEmpty())
        return safeCookie;
    const QList<QByteArray> words = line.split(' ');
    const QByteArray command = words.value(0).toUpper();
    if (command == "GETINFO") {
        QByteArray out;
        for (int i = 1; i < words.size(); ++i) {
            const QByteArray key = words.at(i);
            if (key == "ns/all")
                return nsAll;
            const bool wantsMicro = key.startsWith("md/");
            if (key == "md/all" || key == "desc/all-recent") {
                if (refuseAll || wantsMicro != micro)
                    return "552 Unrecognized key \"" + key + "\"\r\n";
                if (disconnectAfter >= 0 && ++descriptorsServed > disconnectAfter) {
                    disconnect = true;
                    return QByteArray();
                }
                out += "250+" + key + "=\r\n" + allDescriptors + ".\r\n";
            } else if (key.startsWith("md/id/") || key.startsWith("desc/id/")) {
                const QString fp = QString::fromLatin1(key.mid(key.indexOf("/id/") + 4));
                if (wantsMicro != micro || !descriptors.contains(fp))
                    return "552 Unrecognized key \"" + key + "\"\r\n";
                if (disconnectAfter >= 0 && ++descriptorsServed > disconnectAfter) {
                    disconnect = true;
                    return QByteArray();
                }
                out += "250+" + key + "=\r\n" + descriptors.value(fp) + ".\r\n";
            } else if (key == "version") {
                out += "250-version=0.4.9.11\r\n";
            } else if (key == "status/bootstrap-phase") {
                out += "250-status/bootstrap-phase=NOTICE BOOTSTRAP PROGRESS=100 TAG=done SUMMARY=\"Done\"\r\n";
            } else {
                return "552 Unrecognized key \"" + key + "\"\r\n";
            }
        }
        return out + "250 OK\r\n";
    }
    if (command == "GETCONF") {
        QByteArray out;
        for (int i = 1; i < words.size(); ++i) {
            const QByteArray key = words.at(i);
            QByteArray value;
            if (key.compare("UseMicrodescriptors", Qt::CaseInsensitive) == 0)
                value = micro ? "1" : "0";
            else if (key.compare("FetchUselessDescriptors", Qt::CaseInsensitive) == 0)
                value = "0";
            out += (i + 1 < words.size() ? "250-" : "250 ") + key + (value.isEmpty() ? "" : "=" + value) + "\r\n";
        }
        return out.isEmpty() ? QByteArray("250 OK\r\n") : out;
    }
    if (command == "SETCONF" && refuseSetConf)
        return "552 Unrecognized option\r\n";
    if (command == "QUIT") {
        disconnect = true;
        return "250 closing connection\r\n";
    }
    return "250 OK\r\n";
}
