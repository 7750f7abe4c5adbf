#include "torcontrol/bootstrapstatus.h"

BootstrapStatus::BootstrapStatus(tc::Severity severity, Phase phase, int progress, const QString &summary,
                                 const QString &warning, Reason reason, Recommendation recommendation)
    : m_severity(severity), m_phase(phase), m_progress(qBound(0, progress, 100)), m_summary(summary),
      m_warning(warning), m_reason(reason), m_recommendation(recommendation)
{}

BootstrapStatus::Phase BootstrapStatus::phaseFromString(const QString &tag)
{
    static const struct
    {
        const char *word;
        Phase phase;
    } table[] = {{"CONN_DIR", ConnDir},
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
                 {"DONE", Done}};
    for (const auto &entry : table) {
        if (tag.compare(QLatin1String(entry.word), Qt::CaseInsensitive) == 0)
            return entry.phase;
    }
    return Unrecognized;
}

BootstrapStatus::Reason BootstrapStatus::reasonFromString(const QString &reason)
{
    // "CONNECTREFUSED" alone is matched with case.
    if (reason == QLatin1String("CONNECTREFUSED"))
        return Reason::ConnectRefused;
    static const struct
    {
        const char *word;
        Reason reason;
    } table[] = {{"MISC", Reason::Misc},       {"IDENTITY", Reason::Identity},
                 {"DONE", Reason::Done},       {"CONNECTRESET", Reason::ConnectRefused},
                 {"TIMEOUT", Reason::Timeout}, {"IOERROR", Reason::IoError},
                 {"NOROUTE", Reason::NoRoute}, {"RESOURCELIMIT", Reason::ResourceLimit}};
    for (const auto &entry : table) {
        if (reason.compare(QLatin1String(entry.word), Qt::CaseInsensitive) == 0)
            return entry.reason;
    }
    return Reason::Unrecognized;
}

BootstrapStatus::Recommendation BootstrapStatus::recommendationFromString(const QString &recommendation)
{
    if (recommendation.compare(QLatin1String("IGNORE"), Qt::CaseInsensitive) == 0)
        return Recommendation::Ignore;
    if (recommendation.compare(QLatin1String("WARN"), Qt::CaseInsensitive) == 0)
        return Recommendation::Warn;
    return Recommendation::Unrecognized;
}
