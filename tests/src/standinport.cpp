// SPDX-License-Identifier: GPL-3.0-or-later
#include "standinport.h"

#include "appconfig.h"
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
    AppConfig::appSettings.entry(TorExecutableKey) = fakeTor;
    AppConfig::appSettings.entry("probehost") = "127.0.0.1";
    return fakeTor;
}
