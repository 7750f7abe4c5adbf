// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "torcontrol/relaystatus.h"

#include <QDateTime>
#include <QHostAddress>
#include <QMetaType>
#include <QString>
#include <QStringList>

// One relay's descriptor: a full server descriptor (desc/id/...) or a
// microdescriptor (md/id/...), which completeFromStatus fills in.
class RelayDescriptor
{
public:
    enum Status
    {
        Online = 0,
        Hibernating = 1,
    };

    // Makes an empty descriptor; nothing is parsed, only the kind is recorded.
    explicit RelayDescriptor(bool microdescriptor = false);
    RelayDescriptor(const QStringList &lines, bool microdescriptor);

    Status status() const { return m_status; }
    QString id() const { return m_id; }
    QString name() const { return m_name; }
    // As written in the descriptor, blanks included; id() is the form without them.
    // completeFromStatus() sets the id but not this.
    QString fingerprint() const { return m_fingerprint; }
    QString platform() const { return m_platform; }
    QString contact() const { return m_contact; }
    QHostAddress address() const { return m_address; }
    quint16 orPort() const { return m_orPort; }
    quint16 dirPort() const { return m_dirPort; }
    QDateTime published() const { return m_published; }
    quint64 uptime() const { return m_uptime; }
    // The three bandwidths are in bytes per second, unlike effectiveBandwidth().
    quint64 averageBandwidth() const { return m_averageBandwidth; }
    quint64 burstBandwidth() const { return m_burstBandwidth; }
    quint64 observedBandwidth() const { return m_observedBandwidth; }
    bool microdescriptor() const { return m_microdescriptor; }
    // Key, exit policy and family are filled only from a microdescriptor and stay empty for a full
    // descriptor.
    QString onionKey() const { return m_onionKey; }
    QString exitPolicy() const { return m_exitPolicy; }
    QString family() const { return m_family; }

    // Fills what a microdescriptor lacks from the relay's network-status entry.
    void completeFromStatus(const RelayStatus &status);

    // The smallest of the three bandwidths, in KiB/s.
    quint32 effectiveBandwidth() const;

private:
    void parseDescriptor(const QStringList &lines);
    void parseMicrodescriptor(const QStringList &lines);

    // Changes only when a full descriptor carries "hibernating 1"; a microdescriptor leaves it
    // Online.
    Status m_status = Online;
    QString m_id;
    QString m_name;
    QString m_fingerprint;
    QString m_platform;
    QString m_contact;
    QHostAddress m_address;
    quint16 m_orPort = 0;
    quint16 m_dirPort = 0;
    QDateTime m_published;
    quint64 m_uptime = 0;
    quint64 m_averageBandwidth = 0;
    quint64 m_burstBandwidth = 0;
    quint64 m_observedBandwidth = 0;
    bool m_microdescriptor = false;
    QString m_onionKey;
    QString m_exitPolicy;
    QString m_family;
};

// Lets a descriptor travel in a QVariant; it has to stand at global scope, after the complete
// class.
Q_DECLARE_METATYPE(RelayDescriptor)
