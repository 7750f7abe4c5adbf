// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QHostAddress>
#include <QMetaType>
#include <QString>
#include <QStringList>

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

    bool isValid() const { return m_valid; }
    QString name() const { return m_name; }
    QString id() const { return m_id; }
    QString descriptorDigest() const { return m_descriptorDigest; }
    QDateTime published() const { return m_published; }
    QHostAddress address() const { return m_address; }
    quint16 orPort() const { return m_orPort; }
    quint16 dirPort() const { return m_dirPort; }
    quint32 flags() const { return m_flags; }
    quint64 bandwidth() const { return m_bandwidth; }

    // The bit of one "s " line word (any case); 0 for a word not known.
    static quint32 flagFromString(QStringView word);

private:
    void parseRouterLine(QStringView line);
    void parseFlagsLine(QStringView line);
    void parseWeightLine(QStringView line);

    bool m_valid = false;
    QString m_name;
    QString m_id;
    QString m_descriptorDigest;
    QDateTime m_published;
    QHostAddress m_address;
    quint16 m_orPort = 0;
    quint16 m_dirPort = 0;
    quint32 m_flags = 0;
    quint64 m_bandwidth = 0;
};

Q_DECLARE_METATYPE(RelayStatus)
