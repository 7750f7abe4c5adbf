// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/relayrecord.h"

#include "torcontrol/relaydescriptor.h"
#include "torcontrol/relaystatus.h"

RelayRecord::RelayRecord(const RelayDescriptor &descriptor)
    : m_id(descriptor.id()), m_name(descriptor.name()), m_bandwidth(descriptor.effectiveBandwidth()),
      m_hibernating(descriptor.status() == RelayDescriptor::Hibernating),
      m_named(!descriptor.fingerprint().isEmpty() || !descriptor.name().isEmpty())
{
    setAddress(descriptor.address());
}

QHostAddress RelayRecord::address() const
{
    if (m_isV4)
        return QHostAddress(m_v4);
    return m_other.value_or(QHostAddress());
}

bool RelayRecord::operator==(const RelayRecord &other) const
{
    return m_isV4 == other.m_isV4 && m_v4 == other.m_v4 && m_bandwidth == other.m_bandwidth &&
           m_hibernating == other.m_hibernating && m_named == other.m_named && m_id == other.m_id &&
           m_name == other.m_name && m_other == other.m_other;
}

void RelayRecord::setAddress(const QHostAddress &address)
{
    m_isV4 = address.protocol() == QAbstractSocket::IPv4Protocol;
    m_v4 = m_isV4 ? address.toIPv4Address() : 0;
    if (!m_isV4 && !address.isNull())
        m_other = address;
}

RelayRecord RelayRecord::fromStatus(const RelayStatus &status)
{
    RelayRecord record;
    record.m_id = status.id();
    record.m_name = status.name();
    if (status.isIPv4()) {
        record.m_isV4 = true;
        record.m_v4 = status.ipv4();
    } else {
        record.setAddress(status.address());
    }
    // As completeFromStatus: the weight in KiB/s stands for all three bandwidths.
    record.m_bandwidth = quint32((status.bandwidth() * 1024) >> 10);
    record.m_named = !status.name().isEmpty();
    return record;
}
