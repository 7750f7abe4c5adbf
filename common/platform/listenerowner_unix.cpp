// SPDX-License-Identifier: GPL-3.0-or-later
#include "listenerowner.h"

#include <QFile>
#include <QList>

#include <unistd.h>

// /proc/net/tcp: "sl local rem st ... uid ...", addresses as hex, the IPv4
// address in host byte order. State 0A is LISTEN.
qint64 loopbackListenerUid(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray wanted = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    const QByteArray any = "00000000:" + wanted.mid(9);
    table.readLine(); // header
    while (!table.atEnd()) {
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        if (fields.size() < 8 || fields.at(3) != "0A")
            continue;
        if (fields.at(1) == wanted || fields.at(1) == any)
            return fields.at(7).toLongLong();
    }
    return -1;
}

bool loopbackListenerIsOurs(quint16 port)
{
    return loopbackListenerUid(port) == qint64(geteuid());
}
