// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/torevents.h"

#include "torcontrol/keywordtable.h"
#include "torcontrol/stringutil.h"

namespace {

// Serves both directions, name to value and value to name. A new event needs a row here and a case
// in handleEvent. Unrecognized has no row because it is the fallback, and neither has a
// combination such as LogWarn | LogError (48).
const tc::Keyword<TorEvents::Event> eventTable[] = {
    {"BW", TorEvents::Bandwidth},
    {"DEBUG", TorEvents::LogDebug},
    {"INFO", TorEvents::LogInfo},
    {"NOTICE", TorEvents::LogNotice},
    {"WARN", TorEvents::LogWarn},
    {"ERR", TorEvents::LogError},
    {"CIRC", TorEvents::CircuitStatus},
    {"STREAM", TorEvents::StreamStatus},
    {"NEWDESC", TorEvents::NewDescriptor},
    {"ADDRMAP", TorEvents::AddressMap},
    {"STATUS_GENERAL", TorEvents::GeneralStatus},
    {"STATUS_CLIENT", TorEvents::ClientStatus},
    {"STATUS_SERVER", TorEvents::ServerStatus},
};

// Gives the whole message when there is no blank, so a bare event name is still recognised. A
// leading blank gives an empty word.
QString firstWord(const QString &message)
{
    const int blank = message.indexOf(QLatin1Char(' '));
    return blank < 0 ? message : message.left(blank);
}

// Without a blank the result is empty, not the whole message as in firstWord. Just one blank is
// removed; further ones stay in the text.
QString afterFirstBlank(const QString &message)
{
    const int blank = message.indexOf(QLatin1Char(' '));
    return blank < 0 ? QString() : message.mid(blank + 1);
}

// Compares the whole word without regard to case, unlike event names. Also used for argument
// values such as REASON and RESULT.
bool isAction(const QString &action, const char *word)
{
    return action.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

} // namespace

TorEvents::TorEvents(QObject *parent) : QObject(parent)
{
    // Queued connections, as used between threads, need these types registered by name; without
    // that Qt can't copy the arguments and the slot isn't called. The strings must match the
    // spelling in the signal declarations, namespace included. A signal with a new custom
    // parameter type needs its own entry.
    qRegisterMetaType<tc::Severity>("tc::Severity");
    qRegisterMetaType<tc::SocksError>("tc::SocksError");
    qRegisterMetaType<tc::TorVersionStatus>("tc::TorVersionStatus");
    qRegisterMetaType<BootstrapStatus>("BootstrapStatus");
    qRegisterMetaType<Circuit>("Circuit");
    qRegisterMetaType<Stream>("Stream");
    qRegisterMetaType<QHostAddress>("QHostAddress");
    qRegisterMetaType<QDateTime>("QDateTime");
}

QString TorEvents::eventName(Event event)
{
    return tc::keywordOf(eventTable, event, QLatin1String("UNKNOWN"));
}

TorEvents::Event TorEvents::eventFromName(const QString &name)
{
    // Event names are matched exactly.
    return tc::keywordValue(eventTable, name, Unrecognized, Qt::CaseSensitive);
}

QPair<QHostAddress, quint16> TorEvents::addressAndPort(const QString &text)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon < 1 || colon + 1 >= text.size())
        return {QHostAddress(), 0};
    const QHostAddress address(text.left(colon));
    bool ok = false;
    const qulonglong port = text.mid(colon + 1).toULongLong(&ok, 10);
    if (address.isNull() || !ok)
        return {QHostAddress(), 0};
    return {address, quint16(port & 0xffff)};
}

void TorEvents::handleEvent(const ControlResponse &reply)
{
    // The const local keeps the range-for from detaching, and so deep copying, the shared list.
    const QList<ResponseLine> lines = reply.lines();
    for (const ResponseLine &line : lines) {
        // Looked up afresh for each line, so one reply may mix kinds of event.
        const Event event = eventFromName(firstWord(line.getMessage()));
        switch (event) {
        // An unknown name skips its own line only; the loop goes on with the next. With no default
        // label, compilers can warn when an Event value has no case.
        case Unrecognized:
            break;
        case Bandwidth:
            handleBandwidth(line);
            break;
        case LogDebug:
        case LogInfo:
        case LogNotice:
        case LogWarn:
        case LogError:
            handleLog(line);
            break;
        case CircuitStatus:
            handleCircuit(line);
            break;
        case StreamStatus:
            handleStream(line);
            break;
        case NewDescriptor:
            handleNewDescriptor(line);
            break;
        case AddressMap:
            handleAddressMap(line);
            break;
        // The event is passed along because handleStatus serves all three kinds and picks the next
        // handler by it.
        case GeneralStatus:
        case ClientStatus:
        case ServerStatus:
            handleStatus(event, line);
            break;
        }
    }
}

// "BW 1024 2048" emits 1024 received and 2048 sent. Pieces after the third are ignored, and one
// that isn't a number counts as 0.
void TorEvents::handleBandwidth(const ResponseLine &line)
{
    const QStringList pieces = line.getMessage().split(QLatin1Char(' '));
    if (pieces.size() < 3)
        return;
    emit bandwidthUpdate(pieces.at(1).toULongLong(), pieces.at(2).toULongLong());
}

// The event name doubles as the severity. A short message sits on the line itself: "NOTICE Ready"
// gives "Ready". If the line carries data, its lines "a" and "b" become "a\nb", and the text after
// the event name is not used.
void TorEvents::handleLog(const ResponseLine &line)
{
    const QString message = line.getMessage();
    const tc::Severity level = tc::severityFromString(firstWord(message));
    const QStringList data = line.getData();
    const QString msg = data.isEmpty() ? afterFirstBlank(message) : data.join(QLatin1Char('\n'));
    emit logMessage(level, msg);
}

void TorEvents::handleCircuit(const ResponseLine &line)
{
    // Trimming comes before the test so that a bare "CIRC " with a trailing blank counts as having
    // no arguments.
    const QString message = line.getMessage().trimmed();
    if (!message.contains(QLatin1Char(' ')))
        return;
    const Circuit circuit(afterFirstBlank(message));
    if (circuit.isValid())
        emit circuitStatusChanged(circuit);
}

// Applies the same two gates as handleCircuit: something must follow the event name, and the
// parsed stream must be valid before a signal goes out.
void TorEvents::handleStream(const ResponseLine &line)
{
    const QString message = line.getMessage().trimmed();
    if (!message.contains(QLatin1Char(' ')))
        return;
    const Stream stream = Stream::fromString(afterFirstBlank(message));
    if (stream.isValid())
        emit streamStatusChanged(stream);
}

void TorEvents::handleNewDescriptor(const ResponseLine &line)
{
    // split keeps empty pieces, so an event name with nothing after it gives a list holding one
    // empty string, not an empty list.
    emit newDescriptors(afterFirstBlank(line.getMessage()).split(QLatin1Char(' ')));
}

void TorEvents::handleAddressMap(const ResponseLine &line)
{
    const QStringList pieces = line.getMessage().split(QLatin1Char(' '));
    if (pieces.size() < 4)
        return;
    QDateTime expires;
    // The quoted timestamp contains a blank, so the split leaves it in pieces 3 and 4 with a quote
    // mark on each. They are rejoined, and the format string includes the quotes. For NEVER, a
    // lone fourth piece or unreadable text, expires is an invalid QDateTime, yet the mapping is
    // still emitted.
    if (pieces.size() >= 5 && pieces.at(3) != QLatin1String("NEVER"))
        expires = QDateTime::fromString(pieces.at(3) + QLatin1Char(' ') + pieces.at(4),
                                        QStringLiteral("\"yyyy-MM-dd HH:mm:ss\""));
    emit addressMapped(pieces.at(1), pieces.at(2), expires);
}

void TorEvents::handleStatus(Event event, const ResponseLine &line)
{
    const QString message = line.getMessage();
    // Sections: event name, severity, action, then the arguments.
    int start = 0;
    QString sections[3];
    for (QString &section : sections) {
        // For "STATUS_CLIENT NOTICE BOOTSTRAP PROGRESS=80" the blanks are at 13, 20 and 30, so
        // start moves through 14 and 21 to 31, where the arguments begin. On a short line start
        // stops at the end, leaving the remaining sections empty; an empty action matches no
        // branch below.
        const int blank = message.indexOf(QLatin1Char(' '), start);
        section = message.mid(start, blank < 0 ? -1 : blank - start);
        start = blank < 0 ? message.size() : blank + 1;
    }
    const tc::Severity severity = tc::severityFromString(sections[1]);
    const QString &action = sections[2];
    const QHash<QString, QString> args = tc::parseKeyValues(message.mid(start));

    if (event == GeneralStatus)
        handleGeneralStatus(severity, action, args);
    else if (event == ClientStatus)
        handleClientStatus(severity, action, args);
    else
        handleServerStatus(action, args);
}

void TorEvents::handleGeneralStatus(tc::Severity severity, const QString &action, const QHash<QString, QString> &args)
{
    Q_UNUSED(severity);
    if (isAction(action, "DANGEROUS_TOR_VERSION")) {
        // Skipping empty parts makes a missing RECOMMENDED an empty list instead of a list with
        // one empty string.
        const QStringList recommended =
            args.value(QStringLiteral("RECOMMENDED")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        const QString reason = args.value(QStringLiteral("REASON"));
        tc::TorVersionStatus status;
        // OLD and OBSOLETE share one status. A missing or different reason has no matching value,
        // so nothing is emitted.
        if (isAction(reason, "NEW"))
            status = tc::New;
        else if (isAction(reason, "UNRECOMMENDED"))
            status = tc::Unrecommended;
        else if (isAction(reason, "OBSOLETE") || isAction(reason, "OLD"))
            status = tc::Obsolete;
        else
            return;
        emit dangerousTorVersion(status, args.value(QStringLiteral("CURRENT")), recommended);
    } else if (isAction(action, "CLOCK_SKEW")) {
        QString text;
        // SKEW wins over MIN_SKEW when both are there, even if its text then fails to read as a
        // number. Negative values are accepted.
        if (args.contains(QStringLiteral("SKEW")))
            text = args.value(QStringLiteral("SKEW"));
        else if (args.contains(QStringLiteral("MIN_SKEW")))
            text = args.value(QStringLiteral("MIN_SKEW"));
        else
            return;
        bool ok = false;
        const int skew = text.toInt(&ok, 10);
        if (ok)
            emit clockSkewed(skew, args.value(QStringLiteral("SOURCE")));
    } else if (isAction(action, "BUG")) {
        emit bug(args.value(QStringLiteral("REASON")));
    }
}

void TorEvents::handleClientStatus(tc::Severity severity, const QString &action, const QHash<QString, QString> &args)
{
    if (isAction(action, "CIRCUIT_ESTABLISHED")) {
        emit circuitEstablished();
    } else if (isAction(action, "DANGEROUS_PORT")) {
        // A missing PORT is reported as 0, and a RESULT other than REJECT, or none, as not
        // rejected.
        emit dangerousPort(quint16(args.value(QStringLiteral("PORT")).toULongLong() & 0xffff),
                           isAction(args.value(QStringLiteral("RESULT")), "REJECT"));
    } else if (isAction(action, "DANGEROUS_SOCKS")) {
        emit socksError(tc::DangerousSocks, args.value(QStringLiteral("ADDRESS")));
    } else if (isAction(action, "SOCKS_UNKNOWN_PROTOCOL")) {
        // This error comes with no destination, so listeners get an empty string.
        emit socksError(tc::UnknownSocksProtocol, QString());
    } else if (isAction(action, "SOCKS_BAD_HOSTNAME")) {
        emit socksError(tc::BadSocksHostname, args.value(QStringLiteral("HOSTNAME")));
    } else if (isAction(action, "BOOTSTRAP")) {
        // Keys absent from the line fall back to empty strings, and PROGRESS to 0. TAG, REASON and
        // RECOMMENDATION are turned into their enum values by BootstrapStatus. This is the one
        // place where the severity of a status line is used.
        emit bootstrapStatusChanged(
            BootstrapStatus(severity, BootstrapStatus::phaseFromString(args.value(QStringLiteral("TAG"))),
                            args.value(QStringLiteral("PROGRESS")).toInt(), args.value(QStringLiteral("SUMMARY")),
                            args.value(QStringLiteral("WARNING")),
                            BootstrapStatus::reasonFromString(args.value(QStringLiteral("REASON"))),
                            BootstrapStatus::recommendationFromString(args.value(QStringLiteral("RECOMMENDATION")))));
    }
}

void TorEvents::handleServerStatus(const QString &action, const QHash<QString, QString> &args)
{
    const bool checking = isAction(action, "CHECKING_REACHABILITY");
    const bool succeeded = isAction(action, "REACHABILITY_SUCCEEDED");
    const bool failed = isAction(action, "REACHABILITY_FAILED");
    if (checking || succeeded || failed) {
        // ORADDRESS takes precedence when both keys are present; with neither there is nothing to
        // report.
        const bool orPort = args.contains(QStringLiteral("ORADDRESS"));
        if (!orPort && !args.contains(QStringLiteral("DIRADDRESS")))
            return;
        const auto where =
            addressAndPort(args.value(orPort ? QStringLiteral("ORADDRESS") : QStringLiteral("DIRADDRESS")));
        if (where.first.isNull())
            return;
        // The checking cases must come first: after them the action can only be a success or a
        // failure, so succeeded alone gives the reachable argument.
        if (checking && orPort)
            emit checkingOrPortReachability(where.first, where.second);
        else if (checking)
            emit checkingDirPortReachability(where.first, where.second);
        else if (orPort)
            emit orPortReachabilityFinished(where.first, where.second, succeeded);
        else
            emit dirPortReachabilityFinished(where.first, where.second, succeeded);
    } else if (isAction(action, "EXTERNAL_ADDRESS")) {
        // Emitted without a check on the address: a missing or unreadable ADDRESS arrives as a
        // null QHostAddress.
        emit externalAddressChanged(QHostAddress(args.value(QStringLiteral("ADDRESS"))),
                                    args.value(QStringLiteral("HOSTNAME")));
    } else if (isAction(action, "GOOD_SERVER_DESCRIPTOR")) {
        // This action emits the form without arguments; the next one names the authority in
        // DIRAUTH and is dropped if that can't be read.
        emit serverDescriptorAccepted();
    } else if (isAction(action, "ACCEPTED_SERVER_DESCRIPTOR")) {
        const auto where = addressAndPort(args.value(QStringLiteral("DIRAUTH")));
        if (!where.first.isNull())
            emit serverDescriptorAccepted(where.first, where.second);
    } else if (isAction(action, "BAD_SERVER_DESCRIPTOR")) {
        const auto where = addressAndPort(args.value(QStringLiteral("DIRAUTH")));
        if (!where.first.isNull())
            emit serverDescriptorRejected(where.first, where.second, args.value(QStringLiteral("REASON")));
    } else if (isAction(action, "DNS_HIJACKED")) {
        emit dnsHijacked();
    } else if (isAction(action, "DNS_USELESS")) {
        emit dnsUseless();
    }
}
