// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHostAddress>
#include <QString>

#include <optional>

class RelayDescriptor;
class RelayStatus;

// What the program keeps of one relay: what the country list, the chain
// view and the speed filter read, and nothing of the descriptor's keys,
// policies or texts.
class RelayRecord
{
public:
    RelayRecord() = default;
    // A full descriptor, or a microdescriptor completed from its status.
    explicit RelayRecord(const RelayDescriptor &descriptor);
    // What a microdescriptor completed from this status gives.
    static RelayRecord fromStatus(const RelayStatus &status);

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }
    QHostAddress address() const;
    // The address as a number, when it is an IPv4 one.
    bool isIPv4() const { return m_isV4; }
    quint32 ipv4() const { return m_v4; }
    // The smallest of the descriptor's three bandwidths, in KiB/s.
    quint32 effectiveBandwidth() const { return m_bandwidth; }
    bool hibernating() const { return m_hibernating; }
    // The descriptor named the relay (a fingerprint or a nickname); one
    // that Tor did not know names nothing.
    bool isNamed() const { return m_named; }

    bool operator==(const RelayRecord &other) const;
    bool operator!=(const RelayRecord &other) const { return !(*this == other); }

private:
    void setAddress(const QHostAddress &address);

    QString m_id;
    QString m_name;
    // An IPv4 address as a number (relays' main addresses are), any other in
    // m_other: a QHostAddress costs an allocation of its own, even a null one.
    quint32 m_v4 = 0;
    bool m_isV4 = false;
    std::optional<QHostAddress> m_other;
    quint32 m_bandwidth = 0;
    bool m_hibernating = false;
    bool m_named = false;
};
