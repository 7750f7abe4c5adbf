// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMap>
#include <QString>

// One counter set of the traffic block. The redirect service counts the
// bytes that reach the program first and the bytes it sends second.
struct TrafficCounters
{
    quint32 udpReceived = 0;
    quint32 udpSent = 0;
    quint32 udpRate = 0; // shown as 8 times this value per second
    quint32 udpConnections = 0;
    quint32 tcpReceived = 0;
    quint32 tcpSent = 0;
    quint32 tcpRate = 0;
    quint32 tcpConnections = 0;
};

// What the redirect service reports: totals and the counters per program.
struct TrafficReport
{
    bool valid = false; // false when the block is missing
    TrafficCounters totals;
    QMap<QString, TrafficCounters> programs;

    bool isValid() const { return valid; }
};

// Reads a traffic block (32804 bytes). A record count out of range is
// clamped to 0..512, so nothing outside the block is read. A later record
// with the same name replaces an earlier one.
TrafficReport parseTrafficBlock(const uchar *block);

// The traffic block, created when the service has not made it yet.
TrafficReport readTraffic();
