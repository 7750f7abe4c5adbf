// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "torcontrol/severity.h"

#include <QMetaType>
#include <QString>

// One bootstrap report of tor.
class BootstrapStatus
{
public:
    enum Phase
    {
        Unrecognized = 0,
        ConnDir = 1,
        HandshakeDir = 2,
        OneHopCreate = 3,
        RequestingStatus = 4,
        LoadingStatus = 5,
        LoadingKeys = 6,
        RequestingDescriptors = 7,
        LoadingDescriptors = 8,
        ConnOr = 9,
        HandshakeOr = 10,
        CircuitCreate = 11,
        Done = 12,
        // Reaching a bridge through its transport program or a proxy, before
        // the directory (CONN_PT...) and before the first circuit (AP_...).
        ConnPt = 13,
        ConnDonePt = 14,
        ConnProxy = 15,
        ConnDoneProxy = 16,
        ApConnPt = 17,
        ApConnDonePt = 18,
        ApConnProxy = 19,
        ApConnDoneProxy = 20,
    };

    // Scoped: their enumerator names repeat those of Phase.
    enum class Reason
    {
        Unrecognized = 0,
        Misc = 1,
        Identity = 2,
        Done = 3,
        ConnectRefused = 4,
        Timeout = 6,
        IoError = 7,
        NoRoute = 8,
        ResourceLimit = 9,
    };

    enum class Recommendation
    {
        Unrecognized = 0,
        Ignore = 1,
        Warn = 2,
    };

    // Gives the state before any report: progress is -1, which sets it apart from a real report at
    // 0.
    BootstrapStatus() = default;
    // progress is clamped into 0..100.
    BootstrapStatus(tc::Severity severity, Phase phase, int progress, const QString &summary, const QString &warning,
                    Reason reason, Recommendation recommendation);

    tc::Severity severity() const { return m_severity; }
    Phase phase() const { return m_phase; }
    int progress() const { return m_progress; }
    QString summary() const { return m_summary; }
    QString warning() const { return m_warning; }
    Reason reason() const { return m_reason; }
    Recommendation recommendation() const { return m_recommendation; }

    static Phase phaseFromString(const QString &tag);
    static Reason reasonFromString(const QString &reason);
    static Recommendation recommendationFromString(const QString &recommendation);

private:
    // The tc:: prefix is needed, since a bare Unrecognized inside this class means the Phase
    // value.
    tc::Severity m_severity = tc::Unrecognized;
    Phase m_phase = Unrecognized;
    int m_progress = -1;
    QString m_summary;
    QString m_warning;
    Reason m_reason = Reason::Unrecognized;
    Recommendation m_recommendation = Recommendation::Unrecognized;
};

// Lets a report be stored in a QVariant; this needs the public default constructor and has to
// stand outside the class.
Q_DECLARE_METATYPE(BootstrapStatus)
