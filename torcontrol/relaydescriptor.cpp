// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/relaydescriptor.h"

#include <algorithm>

namespace {

quint16 toPort(const QString &text)
{
    // Text that is no number gives 0; a larger number keeps its low 16 bits, so 65537 becomes 1.
    return quint16(text.toULongLong() & 0xffff);
}

} // namespace

RelayDescriptor::RelayDescriptor(bool microdescriptor) : m_microdescriptor(microdescriptor) {}

RelayDescriptor::RelayDescriptor(const QStringList &lines, bool microdescriptor) : m_microdescriptor(microdescriptor)
{
    if (microdescriptor)
        parseMicrodescriptor(lines);
    else
        parseDescriptor(lines);
}

void RelayDescriptor::parseDescriptor(const QStringList &lines)
{
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("router "))) {
            // router nickname address orport socksport dirport
            const QStringList pieces = line.mid(7).split(QLatin1Char(' '));
            m_name = pieces.value(0);
            m_address = QHostAddress(pieces.value(1));
            m_orPort = toPort(pieces.value(2));
            m_dirPort = toPort(pieces.value(4));
        } else if (line.startsWith(QLatin1String("platform "))) {
            m_platform = line.mid(9);
        } else if (line.startsWith(QLatin1String("published "))) {
            m_published = QDateTime::fromString(line.mid(10), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            m_published.setTimeSpec(Qt::UTC);
        } else if (line.startsWith(QLatin1String("opt fingerprint "))) {
            m_fingerprint = line.mid(16);
            m_id = QString(m_fingerprint).remove(QLatin1Char(' '));
        } else if (line.startsWith(QLatin1String("fingerprint "))) {
            m_fingerprint = line.mid(12);
            m_id = QString(m_fingerprint).remove(QLatin1Char(' '));
        } else if (line.startsWith(QLatin1String("uptime "))) {
            m_uptime = line.mid(7).toULongLong();
        } else if (line.startsWith(QLatin1String("bandwidth "))) {
            const QStringList pieces = line.mid(10).split(QLatin1Char(' '));
            m_averageBandwidth = pieces.value(0).toULongLong();
            m_burstBandwidth = pieces.value(1).toULongLong();
            m_observedBandwidth = pieces.value(2).toULongLong();
        } else if (line.startsWith(QLatin1String("contact "))) {
            m_contact = line.mid(8);
        } else if (line.startsWith(QLatin1String("hibernating "))) {
            if (line.mid(12).trimmed() == QLatin1String("1"))
                m_status = Hibernating;
        }
    }
}

void RelayDescriptor::parseMicrodescriptor(const QStringList &lines)
{
    bool inKey = false;
    for (const QString &line : lines) {
        // Matches only at the start of the line, so an "ntor-onion-key" line does not open the key
        // block.
        if (line.startsWith(QLatin1String("onion-key"))) {
            inKey = true;
            m_onionKey += line;
        } else {
            if (line.startsWith(QLatin1String("p ")))
                m_exitPolicy = line.mid(2);
            else if (line.startsWith(QLatin1String("family ")))
                m_family = line.mid(7);
            if (inKey)
                m_onionKey += line;
        }
        // Tested after the append, so the END line is still part of the stored key. Lines are
        // joined with no separator added.
        if (line.startsWith(QLatin1String("-----END RSA PUBLIC KEY-----")))
            inKey = false;
    }
}

void RelayDescriptor::completeFromStatus(const RelayStatus &status)
{
    m_id = status.id();
    m_name = status.name();
    m_address = status.address();
    m_orPort = status.orPort();
    m_dirPort = status.dirPort();
    // Scaled by 1024 to match the byte units of a full descriptor; effectiveBandwidth() undoes it,
    // so a status value of 50 is stored as 51200 and reported as 50.
    const quint64 bytes = status.bandwidth() * 1024;
    m_averageBandwidth = bytes;
    m_burstBandwidth = bytes;
    m_observedBandwidth = bytes;
    m_published = status.published();
}

quint32 RelayDescriptor::effectiveBandwidth() const
{
    // With 5242880, 10485760 and 3145728 the result is 3072. A descriptor without a bandwidth line
    // gives 0.
    return quint32(std::min({m_averageBandwidth, m_burstBandwidth, m_observedBandwidth}) >> 10);
}
