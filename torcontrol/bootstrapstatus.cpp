// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/bootstrapstatus.h"

#include "torcontrol/keywordtable.h"

// Clamping turns 120 into 100 and -5 into 0, so a report built here can't carry the -1 that a
// default-constructed one has.
BootstrapStatus::BootstrapStatus(tc::Severity severity, Phase phase, int progress, const QString &summary,
                                 const QString &warning, Reason reason, Recommendation recommendation)
    : m_severity(severity), m_phase(phase), m_progress(qBound(0, progress, 100)), m_summary(summary),
      m_warning(warning), m_reason(reason), m_recommendation(recommendation)
{}

BootstrapStatus::Phase BootstrapStatus::phaseFromString(const QString &tag)
{
    static const tc::Keyword<Phase> table[] = {{"CONN_DIR", ConnDir},
                                               {"HANDSHAKE_DIR", HandshakeDir},
                                               {"ONEHOP_CREATE", OneHopCreate},
                                               {"REQUESTING_STATUS", RequestingStatus},
                                               {"LOADING_STATUS", LoadingStatus},
                                               {"LOADING_KEYS", LoadingKeys},
                                               {"REQUESTING_DESCRIPTORS", RequestingDescriptors},
                                               {"LOADING_DESCRIPTORS", LoadingDescriptors},
                                               {"CONN_OR", ConnOr},
                                               {"HANDSHAKE_OR", HandshakeOr},
                                               {"CIRCUIT_CREATE", CircuitCreate},
                                               {"DONE", Done},
                                               {"CONN_PT", ConnPt},
                                               {"CONN_DONE_PT", ConnDonePt},
                                               {"CONN_PROXY", ConnProxy},
                                               {"CONN_DONE_PROXY", ConnDoneProxy},
                                               {"AP_CONN_PT", ApConnPt},
                                               {"AP_CONN_DONE_PT", ApConnDonePt},
                                               {"AP_CONN_PROXY", ApConnProxy},
                                               {"AP_CONN_DONE_PROXY", ApConnDoneProxy}};
    return tc::keywordValue(table, tag, Unrecognized);
}

// The exact comparison comes first because its word is absent from the table: "CONNECTREFUSED"
// returns at once, while "connectrefused" falls through, finds no entry and gives Unrecognized.
BootstrapStatus::Reason BootstrapStatus::reasonFromString(const QString &reason)
{
    // "CONNECTREFUSED" alone is matched with case.
    if (reason == QLatin1String("CONNECTREFUSED"))
        return Reason::ConnectRefused;
    static const tc::Keyword<Reason> table[] = {{"MISC", Reason::Misc},       {"IDENTITY", Reason::Identity},
                                                {"DONE", Reason::Done},       {"CONNECTRESET", Reason::ConnectRefused},
                                                {"TIMEOUT", Reason::Timeout}, {"IOERROR", Reason::IoError},
                                                {"NOROUTE", Reason::NoRoute}, {"RESOURCELIMIT", Reason::ResourceLimit}};
    return tc::keywordValue(table, reason, Reason::Unrecognized);
}

// An empty or unknown word gives Unrecognized, which stays distinct from Ignore, so callers can
// tell missing advice from advice to do nothing.
BootstrapStatus::Recommendation BootstrapStatus::recommendationFromString(const QString &recommendation)
{
    static const tc::Keyword<Recommendation> table[] = {{"IGNORE", Recommendation::Ignore},
                                                        {"WARN", Recommendation::Warn}};
    return tc::keywordValue(table, recommendation, Recommendation::Unrecognized);
}
