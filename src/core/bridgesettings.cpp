// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridgesettings.h"

#include "common/varstore.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

const char EnabledKey[] = "useBridges";
const char TransportKey[] = "bridgeTransport";
const char LinesKey[] = "bridgeLines";

// An obfs4 cert is the bridge's node id and public key: 52 bytes.
constexpr int Obfs4CertBytes = 52;

QString tr(const char *text)
{
    return QCoreApplication::translate("BridgeSettings", text);
}

bool isAddressWithPort(const QString &text)
{
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    if (!ok || port == 0 || port > 65535 || text.mid(colon + 1).startsWith(QLatin1Char('+')))
        return false;
    const QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        QHostAddress address;
        return address.setAddress(host.mid(1, host.size() - 2)) && address.protocol() == QAbstractSocket::IPv6Protocol;
    }
    // Four dotted decimal parts only: tor takes no host names and no short forms.
    static const QRegularExpression dotted(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch m = dotted.match(host);
    if (!m.hasMatch())
        return false;
    for (int i = 1; i <= 4; ++i)
        if (m.captured(i).toInt() > 255)
            return false;
    return true;
}

bool isFingerprint(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{40}$"));
    return hex.match(text).hasMatch();
}

bool looksLikeAddress(const QString &token)
{
    return token.contains(QLatin1Char(':')) || token.contains(QLatin1Char('.')) || token.startsWith(QLatin1Char('['));
}

// key=value arguments after the fingerprint; the first bad one, or empty.
QString badArgument(const QStringList &args, QHash<QString, QString> *values)
{
    for (const QString &arg : args) {
        const int eq = arg.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return arg;
        values->insert(arg.left(eq), arg.mid(eq + 1));
    }
    return QString();
}

QString obfs4Reason(const QHash<QString, QString> &values)
{
    if (!values.contains(QStringLiteral("cert")))
        return tr("missing cert");
    const QByteArray cert = values.value(QStringLiteral("cert")).toLatin1();
    static const QRegularExpression base64(QStringLiteral("^[A-Za-z0-9+/]+={0,2}$"));
    if (!base64.match(QString::fromLatin1(cert)).hasMatch() || QByteArray::fromBase64(cert).size() != Obfs4CertBytes)
        return tr("bad cert");
    if (!values.contains(QStringLiteral("iat-mode")))
        return tr("missing iat-mode");
    static const QStringList modes{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")};
    if (!modes.contains(values.value(QStringLiteral("iat-mode"))))
        return tr("bad iat-mode");
    return QString();
}

} // namespace

QString BridgeSettings::findProgram(const QString &program)
{
    QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(program, {QStringLiteral("/usr/bin")});
    return found;
}

QString BridgeSettings::transportName(Transport t)
{
    switch (t) {
    case Snowflake:
        return QStringLiteral("snowflake");
    case Plain:
        return QStringLiteral("plain");
    case Obfs4:
    default:
        return QStringLiteral("obfs4");
    }
}

BridgeSettings::Transport BridgeSettings::transportFromName(const QString &name)
{
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("snowflake"))
        return Snowflake;
    if (n == QLatin1String("plain"))
        return Plain;
    return Obfs4;
}

QString BridgeSettings::programName(Transport t)
{
    switch (t) {
    case Obfs4:
        return QStringLiteral("obfs4proxy");
    case Snowflake:
        return QStringLiteral("snowflake-client");
    default:
        return QString();
    }
}

QString BridgeSettings::packageName(Transport t)
{
    // Debian names the packages after the programs.
    return programName(t);
}

QString BridgeSettings::missingProgramText(Transport t)
{
    return tr("%1 bridges need the package %2.").arg(transportName(t), packageName(t));
}

BridgeSettings::Line BridgeSettings::checkLine(const QString &line, Transport t)
{
    Line out;
    QStringList tokens = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!tokens.isEmpty() && tokens.first().compare(QLatin1String("Bridge"), Qt::CaseInsensitive) == 0)
        tokens.removeFirst();
    QString transport;
    if (!tokens.isEmpty() && !looksLikeAddress(tokens.first()))
        transport = tokens.takeFirst();
    out.bridge = (QStringList(transport.toLower()) + tokens).join(QLatin1Char(' ')).trimmed();

    const QString wanted = t == Plain ? QString() : transportName(t);
    if (transport.compare(wanted, Qt::CaseInsensitive) != 0) {
        const QString plain = tr("plain");
        out.reason = tr("the line is for %1 bridges, the transport chosen is %2")
                         .arg(transport.isEmpty() ? plain : transport, t == Plain ? plain : wanted);
        return out;
    }
    if (tokens.isEmpty() || !isAddressWithPort(tokens.first())) {
        out.reason = tr("bad address");
        return out;
    }
    out.address = tokens.takeFirst();
    if (tokens.isEmpty() || !isFingerprint(tokens.first())) {
        out.reason = tr("bad fingerprint");
        return out;
    }
    out.fingerprint = tokens.takeFirst().toUpper();
    if (t == Plain) {
        if (!tokens.isEmpty())
            out.reason = tr("unexpected \"%1\"").arg(tokens.first());
        return out;
    }
    QHash<QString, QString> values;
    const QString bad = badArgument(tokens, &values);
    if (!bad.isEmpty())
        out.reason = tr("unexpected \"%1\"").arg(bad);
    else if (t == Obfs4)
        out.reason = obfs4Reason(values);
    return out;
}

QList<BridgeSettings::Line> BridgeSettings::check(const QString &text, Transport t)
{
    QList<Line> lines;
    const QStringList rows = text.split(QLatin1Char('\n'));
    for (int i = 0; i < rows.size(); ++i) {
        const QString row = rows.at(i).trimmed();
        if (row.isEmpty() || row.startsWith(QLatin1Char('#')))
            continue;
        Line line = checkLine(row, t);
        line.number = i + 1;
        lines.append(line);
    }
    return lines;
}

QString BridgeSettings::problem(const QList<Line> &lines, Transport t, const ProgramFinder &finder)
{
    if (t != Plain && finder(programName(t)).isEmpty())
        return missingProgramText(t);
    if (lines.isEmpty())
        return tr("Paste at least one bridge line.");
    return QString();
}

QStringList BridgeSettings::reasons(const QString &text, Transport t, const ProgramFinder &finder)
{
    const QList<Line> lines = check(text, t);
    QStringList out;
    for (const Line &line : lines)
        if (!line.reason.isEmpty())
            out << tr("Line %1: %2").arg(line.number).arg(line.reason);
    const QString whole = problem(lines, t, finder);
    if (!whole.isEmpty())
        out << whole;
    return out;
}

QString BridgeSettings::addressOf(VarStore &settings, const QString &fingerprint)
{
    if (!enabled(settings))
        return QString();
    QString wanted = fingerprint.section(QLatin1Char('~'), 0, 0).toUpper();
    if (wanted.startsWith(QLatin1Char('$')))
        wanted.remove(0, 1);
    for (const Line &line : check(lines(settings), transport(settings))) {
        if (!line.reason.isEmpty() || line.fingerprint != wanted)
            continue;
        QString host = line.address.left(line.address.lastIndexOf(QLatin1Char(':')));
        if (host.startsWith(QLatin1Char('[')))
            host = host.mid(1, host.size() - 2);
        return host;
    }
    return QString();
}

bool BridgeSettings::enabled(VarStore &settings)
{
    return settings.entry(QString::fromLatin1(EnabledKey)).toInt() != 0;
}

BridgeSettings::Transport BridgeSettings::transport(VarStore &settings)
{
    return transportFromName(settings.entry(QString::fromLatin1(TransportKey)));
}

QString BridgeSettings::lines(VarStore &settings)
{
    return settings.entry(QString::fromLatin1(LinesKey));
}

void BridgeSettings::store(VarStore &settings, bool enabled, Transport t, const QString &lines)
{
    settings.entry(QString::fromLatin1(EnabledKey)) = enabled ? QStringLiteral("1") : QStringLiteral("0");
    settings.entry(QString::fromLatin1(TransportKey)) = transportName(t);
    settings.entry(QString::fromLatin1(LinesKey)) = lines;
}

int BridgeSettings::unreachableWaitMs(VarStore &settings)
{
    constexpr int WaitSeconds = 20;
    const int stall = settings.value(QStringLiteral("bootstrapstallseconds")).toInt();
    const int seconds = stall > 0 ? qBound(1, stall / 2, WaitSeconds) : WaitSeconds;
    return seconds * 1000;
}

void BridgeSettings::collectOptions(VarStore &settings, VarStore &options, const ProgramFinder &finder)
{
    const bool on = enabled(settings);
    const Transport t = transport(settings);
    QStringList good;
    for (const Line &line : check(lines(settings), t))
        if (line.reason.isEmpty())
            good << line.bridge;
    QString plugin;
    if (on && t != Plain) {
        QString program = finder(programName(t));
        // Named even when missing: tor then fails to reach the bridge, and
        // never falls back to a direct connection.
        if (program.isEmpty())
            program = QStringLiteral("/usr/bin/") + programName(t);
        plugin = transportName(t) + QStringLiteral(" exec ") + program;
    }
    options.entry(QStringLiteral("UseBridges")) = on ? QStringLiteral("1") : QString();
    options.entry(QStringLiteral("Bridge")) = on ? good.join(QLatin1Char('\n')) : QString();
    options.entry(QStringLiteral("ClientTransportPlugin")) = plugin;
}
