// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QHostAddress>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// One relay's entry in the network-status document (GETINFO ns/all, ns/id/...).
class RelayStatus
{
public:
    enum Flag
    {
        Authority = 1,
        BadExit = 2,
        BadDirectory = 4,
        Exit = 8,
        Fast = 16,
        Guard = 32,
        HSDir = 64,
        Named = 128,
        Stable = 256,
        Running = 512,
        Valid = 1024,
        V2Dir = 2048,
        V3Dir = 4096,
    };

    RelayStatus() = default;
    // lines: one entry, its "r " line first.
    explicit RelayStatus(const QStringList &lines);
    // The entry in lines [begin, end), read in place. Brief keeps only what a relay
    // record reads (name, id, address, the Running flag, bandwidth), leaving
    // the digest, the published time and the other flags empty; every field
    // is still checked, so an entry is valid exactly when it is read in full.
    RelayStatus(const QStringList &lines, int begin, int end, bool brief);

    bool isValid() const { return m_valid; }
    QString name() const { return m_name; }
    QString id() const { return m_id; }
    QString descriptorDigest() const { return m_descriptorDigest; }
    QDateTime published() const { return m_published; }
    QHostAddress address() const;
    // The address as a number, when it is an IPv4 one.
    bool isIPv4() const { return m_isIPv4; }
    quint32 ipv4() const { return m_ipv4; }
    quint16 orPort() const { return m_orPort; }
    quint16 dirPort() const { return m_dirPort; }
    quint32 flags() const { return m_flags; }
    quint64 bandwidth() const { return m_bandwidth; }

    // The bit of one "s " line word (any case); 0 for a word not known.
    static quint32 flagFromString(QStringView word);

private:
    void parseRouterLine(QStringView line, bool brief);
    void parseFlagsLine(QStringView line, bool brief);
    void parseWeightLine(QStringView line);

    bool m_valid = false;
    QString m_name;
    QString m_id;
    QString m_descriptorDigest;
    QDateTime m_published;
    // Relays' addresses are IPv4 ones, kept as a number: a QHostAddress
    // costs an allocation of its own.
    quint32 m_ipv4 = 0;
    bool m_isIPv4 = false;
    std::optional<QHostAddress> m_otherAddress;
    quint16 m_orPort = 0;
    quint16 m_dirPort = 0;
    quint32 m_flags = 0;
    quint64 m_bandwidth = 0;
};

Q_DECLARE_METATYPE(RelayStatus)
