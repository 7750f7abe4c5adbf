// SPDX-License-Identifier: GPL-3.0-or-later
#include "trafficreport.h"

#include "redirect/sharedlayout.h"
#include "sharedblock.h"

#include <QtEndian>

static TrafficCounters countersAt(const uchar *p)
{
    TrafficCounters c;
    c.udpReceived = qFromLittleEndian<quint32>(p + CORVANE_CNT_UDP_FIRST);
    c.udpSent = qFromLittleEndian<quint32>(p + CORVANE_CNT_UDP_SECOND);
    c.udpRate = qFromLittleEndian<quint32>(p + CORVANE_CNT_UDP_RATE);
    c.udpConnections = qFromLittleEndian<quint32>(p + CORVANE_CNT_UDP_CONNECTIONS);
    c.tcpReceived = qFromLittleEndian<quint32>(p + CORVANE_CNT_TCP_FIRST);
    c.tcpSent = qFromLittleEndian<quint32>(p + CORVANE_CNT_TCP_SECOND);
    c.tcpRate = qFromLittleEndian<quint32>(p + CORVANE_CNT_TCP_RATE);
    c.tcpConnections = qFromLittleEndian<quint32>(p + CORVANE_CNT_TCP_CONNECTIONS);
    return c;
}

TrafficReport parseTrafficBlock(const uchar *block)
{
    TrafficReport report;
    if (!block)
        return report;
    report.valid = true;
    report.totals = countersAt(block + CORVANE_TRF_TOTALS);
    const qint32 count =
        qBound<qint32>(0, qFromLittleEndian<qint32>(block + CORVANE_TRF_RECORD_COUNT), CORVANE_TRF_MAX_RECORDS);
    for (qint32 i = 0; i < count; ++i) {
        const uchar *record = block + CORVANE_TRF_RECORDS + CORVANE_TRF_RECORD_SIZE * i;
        // The name ends at its first zero byte, or at the end of its field.
        const char *text = reinterpret_cast<const char *>(record);
        const int length = static_cast<int>(qstrnlen(text, CORVANE_TRF_RECORD_NAME_BYTES));
        report.programs.insert(QString::fromLatin1(text, length), countersAt(record + CORVANE_TRF_RECORD_NAME_BYTES));
    }
    return report;
}

TrafficReport readTraffic()
{
    return parseTrafficBlock(trafficBlock(true));
}
