// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/stream.h"

#include "torcontrol/keywordtable.h"
#include "torcontrol/stringutil.h"

#include <QRegularExpression>

Stream::Stream(const StreamId &streamId, Status status, const CircuitId &circuitId, const QString &target)
    : m_streamId(streamId), m_circuitId(circuitId), m_status(status)
{
    // "[2001:db8::1]:443": the address is what the brackets hold.
    const int close = target.startsWith(QLatin1Char('[')) ? target.indexOf(QLatin1String("]:")) : -1;
    const int colon = close > 0 ? close + 1 : target.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return;
    m_address = close > 0 ? target.mid(1, close - 1) : target.left(colon);
    if (colon + 1 < target.size()) {
        bool ok = false;
        const qulonglong port = target.mid(colon + 1).toULongLong(&ok, 10);
        m_port = ok ? quint16(port & 0xffff) : 0;
    }
}

Stream Stream::fromString(const QString &line)
{
    const QStringList pieces = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.size() < 4)
        return Stream();
    Stream stream(pieces.at(0), statusFromString(pieces.at(1)), pieces.at(2), pieces.at(3));
    // A quoted string, which may hold blanks and escaped quotes.
    static const QRegularExpression user(QStringLiteral(" SOCKS_USERNAME=(\"(?:[^\"\\\\]|\\\\.)*\")"));
    const QRegularExpressionMatch m = user.match(line);
    if (m.hasMatch()) {
        bool ok = false;
        const QString name = tc::unquoteString(m.captured(1), &ok);
        if (ok)
            stream.setSocksUsername(name);
    }
    return stream;
}

bool Stream::isValid() const
{
    // The port is not checked: a target such as "host:" is valid with port 0.
    return Circuit::isValidId(m_streamId) && Circuit::isValidId(m_circuitId) && m_status != Unrecognized &&
           !m_address.isEmpty();
}

Stream::Status Stream::statusFromString(const QString &word)
{
    static const tc::Keyword<Status> table[] = {{"NEW", New},
                                                {"NEWRESOLVE", NewResolve},
                                                {"SENTCONNECT", SentConnect},
                                                {"SENTRESOLVE", SentResolve},
                                                {"SUCCEEDED", Succeeded},
                                                {"FAILED", Failed},
                                                {"CLOSED", Closed},
                                                {"DETACHED", Detached},
                                                {"REMAP", Remap}};
    return tc::keywordValue(table, word, Unrecognized);
}
