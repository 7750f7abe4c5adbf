// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "torcontrol/circuit.h"

#include <QMetaType>
#include <QString>

using StreamId = QString;

// One stream as a stream-status line reports it.
class Stream
{
public:
    enum Status
    {
        Unrecognized = 0,
        New = 1,
        NewResolve = 2,
        SentConnect = 3,
        SentResolve = 4,
        Succeeded = 5,
        Failed = 6,
        Closed = 7,
        Detached = 8,
        Remap = 9,
    };

    Stream() = default;
    // target: host and port joined by a colon.
    Stream(const StreamId &streamId, Status status, const CircuitId &circuitId, const QString &target);

    // line: the stream-status line after its leading keyword.
    static Stream fromString(const QString &line);

    StreamId streamId() const { return m_streamId; }
    CircuitId circuitId() const { return m_circuitId; }
    QString address() const { return m_address; }
    quint16 port() const { return m_port; }
    Status status() const { return m_status; }
    // SOCKS_USERNAME of the event (the client's SOCKS 5 user name), empty
    // when the client sent none.
    QString socksUsername() const { return m_socksUsername; }
    void setSocksUsername(const QString &name) { m_socksUsername = name; }
    bool isValid() const;

    static Status statusFromString(const QString &word);

private:
    StreamId m_streamId;
    CircuitId m_circuitId;
    QString m_address;
    QString m_socksUsername;
    Status m_status = Unrecognized;
    quint16 m_port = 0;
};

Q_DECLARE_METATYPE(Stream)
