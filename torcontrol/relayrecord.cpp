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

void RelayRecord::setAddress(const QHostAddress &address)
{
    m_v4 = address.protocol() == QAbstractSocket::IPv4Protocol ? address.toIPv4Address() : 0;
    if (!m_v4)
        m_v6 = address;
}

RelayRecord RelayRecord::fromStatus(const RelayStatus &status)
{
    RelayRecord record;
    record.m_id = status.id();
    record.m_name = status.name();
    record.setAddress(status.address());
    // As completeFromStatus: the weight in KiB/s stands for all three bandwidths.
    record.m_bandwidth = quint32((status.bandwidth() * 1024) >> 10);
    record.m_named = !status.name().isEmpty();
    return record;
}
