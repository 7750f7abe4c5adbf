// SPDX-License-Identifier: GPL-3.0-or-later
#include "controlclient.h"

#include "torlaunch.h"

#include <QElapsedTimer>
#include <QHostAddress>

bool ControlClient::open(const QByteArray &cookie)
{
    socket.abort();
    events.clear();
    socket.connectToHost(QHostAddress::LocalHost, TorControlPort);
    if (!socket.waitForConnected(5000))
        return false;
    return command("AUTHENTICATE " + cookie.toHex().toUpper()).value(0).startsWith("250");
}

QStringList ControlClient::command(const QString &line)
{
    socket.write(line.toLatin1() + "\r\n");
    QStringList reply;
    bool inData = false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        while (socket.canReadLine()) {
            const QString text = QString::fromLatin1(socket.readLine()).trimmed();
            if (inData) {
                if (text == ".")
                    inData = false;
                else
                    reply << text;
                continue;
            }
            if (text.startsWith("650")) {
                events << text;
                continue;
            }
            reply << text;
            if (text.size() > 3 && text[3] == '+')
                inData = true;
            else if (text.size() > 3 && text[3] == ' ')
                return reply;
        }
        socket.waitForReadyRead(100);
    }
    return reply;
}

void ControlClient::collectEvents()
{
    while (socket.bytesAvailable() || socket.waitForReadyRead(10)) {
        while (socket.canReadLine()) {
            const QString text = QString::fromLatin1(socket.readLine()).trimmed();
            if (text.startsWith("650"))
                events << text;
        }
    }
}

QString ControlClient::info(const QString &key)
{
    const QStringList reply = command("GETINFO " + key);
    if (reply.isEmpty() || !reply.first().startsWith("250"))
        return QString();
    return reply.first().section('=', 1);
}

QString ControlClient::conf(const QString &key)
{
    QStringList values;
    for (const QString &line : command("GETCONF " + key)) {
        const QString value = line.mid(4).section('=', 1);
        if (!value.isEmpty())
            values << value;
    }
    return values.join(',');
}
