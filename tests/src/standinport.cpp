// SPDX-License-Identifier: GPL-3.0-or-later
#include "standinport.h"

#include "appconfig.h"
#include "fakecontrolserver.h"
#include "torlaunch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>

StandInPort::StandInPort()
{
    moveToThread(&thread);
    thread.start();
}

StandInPort::~StandInPort()
{
    QMetaObject::invokeMethod(
        this, [this] { delete server; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

bool StandInPort::listen()
{
    bool ok = false;
    QMetaObject::invokeMethod(
        this,
        [this, &ok] {
            server = new QTcpServer;
            connect(server, &QTcpServer::newConnection, server, [this] {
                while (QTcpSocket *s = server->nextPendingConnection()) {
                    connect(s, &QTcpSocket::readyRead, s, [this, s] {
                        while (s->state() == QAbstractSocket::ConnectedState && s->canReadLine()) {
                            const QString line = QString::fromLatin1(s->readLine()).trimmed();
                            {
                                QMutexLocker lock(&mutex);
                                received << line;
                            }
                            if (proof == NoSafeCookie && line.startsWith("PROTOCOLINFO")) {
                                s->write("250-PROTOCOLINFO 1\r\n250-AUTH METHODS=NULL,HASHEDPASSWORD\r\n250 OK\r\n");
                                continue;
                            }
                            const QByteArray safe =
                                FakeControlServer::safeCookieAnswer(line.toLatin1(), cookie(), proof == WrongProof);
                            if (!safe.isEmpty())
                                s->write(safe);
                            else
                                answer(s, line);
                        }
                    });
                }
            });
            ok = server->listen(QHostAddress::LocalHost, TorControlPort);
        },
        Qt::BlockingQueuedConnection);
    return ok;
}

QByteArray StandInPort::cookie()
{
    return QByteArray(32, '\x42');
}

QStringList StandInPort::commands() const
{
    QMutexLocker lock(&mutex);
    return received;
}

QByteArray StandInPort::freshDaemonReply(const QString &line)
{
    if (line == "GETINFO version")
        return "250-version=0.4.9.11\r\n250 OK\r\n";
    if (line == "GETINFO status/bootstrap-phase")
        return "250-status/bootstrap-phase=NOTICE BOOTSTRAP PROGRESS=0 TAG=starting SUMMARY=\"Starting\"\r\n"
               "250 OK\r\n";
    if (line == "GETINFO circuit-status")
        return "250+circuit-status=\r\n.\r\n250 OK\r\n";
    if (line == "GETINFO status/circuit-established")
        return "250-status/circuit-established=0\r\n250 OK\r\n";
    return "250 OK\r\n";
}

QString prepareStandInProgram(const QByteArray &tag, const QString &scratch)
{
    if (!QDir::setCurrent(CORVANE_PROGRAM_DIR))
        return QString();
    qputenv("CORVANE_SHM_TAG", tag + QByteArray::number(QCoreApplication::applicationPid()));
    const QString list = scratch + "/ld.so.preload";
    QFile f(list);
    if (!f.open(QIODevice::WriteOnly) || f.write("/opt/corvane/libcorvane-redirect.so\n") < 0)
        return QString();
    f.close();
    qputenv("CORVANE_PRELOAD_LIST", list.toLocal8Bit());
    const QString fakeTor = scratch + "/fake-tor";
    QFile script(fakeTor);
    if (!script.open(QIODevice::WriteOnly))
        return QString();
    script.write("#!/bin/sh\necho \"$@\" > '" + QFile::encodeName(scratch) + "/args'\necho $$ > '" +
                 QFile::encodeName(scratch) + "/pid'\nexec sleep 300\n");
    script.close();
    if (!script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return QString();

    AppConfig::fillDefaults();
    AppConfig::computeFolders();
    QDir().mkpath(AppConfig::dataFolder);
    // The cookie the stand-in port proves it knows.
    QDir().mkpath(torDataDirectory(AppConfig::dataFolder));
    QFile cookieFile(torCookieFile(AppConfig::dataFolder));
    if (!cookieFile.open(QIODevice::WriteOnly) || cookieFile.write(StandInPort::cookie()) != 32)
        return QString();
    cookieFile.close();
    AppConfig::appSettings.entry(TorExecutableKey) = fakeTor;
    AppConfig::appSettings.entry("probehost") = "127.0.0.1";
    return fakeTor;
}
