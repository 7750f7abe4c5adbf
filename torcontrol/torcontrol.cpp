// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/torcontrol.h"

#include "common/utils.h"
#include "torcontrol/controlconnection.h"
#include "torcontrol/stringutil.h"
#include "torcontrol/torprocess.h"
#include "torcontrol/torservice.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QTimer>

TorControl::TorControl(int method, QObject *parent) : QObject(parent), m_method(method)
{
    // stopped() carries it across threads for whoever queues it.
    qRegisterMetaType<QProcess::ExitStatus>("QProcess::ExitStatus");
    m_events = new TorEvents(this);
    QObject::connect(m_events, &TorEvents::logMessage, this, &TorControl::logMessage);
    QObject::connect(m_events, &TorEvents::bandwidthUpdate, this, &TorControl::bandwidthUpdate);
    QObject::connect(m_events, &TorEvents::streamStatusChanged, this, &TorControl::streamStatusChanged);
    QObject::connect(m_events, &TorEvents::circuitStatusChanged, this, &TorControl::circuitStatusChanged);
    QObject::connect(m_events, &TorEvents::addressMapped, this, &TorControl::addressMapped);
    QObject::connect(m_events, &TorEvents::newDescriptors, this, &TorControl::newDescriptors);
    QObject::connect(m_events, &TorEvents::circuitEstablished, this, &TorControl::circuitEstablished);
    QObject::connect(m_events, &TorEvents::dangerousTorVersion, this, &TorControl::dangerousTorVersion);
    QObject::connect(m_events, &TorEvents::bootstrapStatusChanged, this, &TorControl::bootstrapStatusChanged);
    QObject::connect(m_events, &TorEvents::dangerousPort, this, &TorControl::dangerousPort);
    QObject::connect(m_events, &TorEvents::socksError, this, &TorControl::socksError);
    QObject::connect(m_events, &TorEvents::externalAddressChanged, this, &TorControl::externalAddressChanged);
    QObject::connect(m_events, &TorEvents::clockSkewed, this, &TorControl::clockSkewed);
    QObject::connect(m_events, &TorEvents::bug, this, &TorControl::bug);
    QObject::connect(m_events, &TorEvents::dnsHijacked, this, &TorControl::dnsHijacked);
    QObject::connect(m_events, &TorEvents::dnsUseless, this, &TorControl::dnsUseless);
    QObject::connect(m_events, &TorEvents::checkingOrPortReachability, this, &TorControl::checkingOrPortReachability);
    QObject::connect(m_events, &TorEvents::orPortReachabilityFinished, this, &TorControl::orPortReachabilityFinished);
    QObject::connect(m_events, &TorEvents::checkingDirPortReachability, this, &TorControl::checkingDirPortReachability);
    QObject::connect(m_events, &TorEvents::dirPortReachabilityFinished, this, &TorControl::dirPortReachabilityFinished);
    QObject::connect(m_events, &TorEvents::serverDescriptorRejected, this, &TorControl::serverDescriptorRejected);
    QObject::connect(m_events, qOverload<QHostAddress, quint16>(&TorEvents::serverDescriptorAccepted), this,
                     qOverload<const QHostAddress &, quint16>(&TorControl::serverDescriptorAccepted));
    QObject::connect(m_events, qOverload<>(&TorEvents::serverDescriptorAccepted), this,
                     qOverload<>(&TorControl::serverDescriptorAccepted));

    m_connection = new ControlConnection(method, m_events);
    QObject::connect(m_connection, &ControlConnection::connected, this, &TorControl::connected);
    QObject::connect(m_connection, &ControlConnection::connectFailed, this, &TorControl::connectFailed);
    QObject::connect(m_connection, &ControlConnection::disconnected, this, &TorControl::onDisconnected);
    // Queued even when raised by a sender on our own thread, so that the
    // news never runs inside the command that failed.
    QObject::connect(
        m_connection, &ControlConnection::linkFailed, this,
        [this](const QString &reason) {
            // A fault of a link since replaced by a new one is old news.
            if (m_connection->faultText() == reason)
                emit controlLinkFailed(reason);
        },
        Qt::QueuedConnection);

    m_process = new TorProcess(this);
    QObject::connect(m_process, &QProcess::started, this, &TorControl::started);
    QObject::connect(m_process, &TorProcess::startFailed, this, &TorControl::startFailed);
    QObject::connect(m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                     &TorControl::onStopped);
    QObject::connect(m_process, &TorProcess::log, this, &TorControl::onLogStdout);

    m_service = new TorService(this);
    QObject::connect(m_service, &TorService::started, this, &TorControl::started);
    QObject::connect(m_service, &TorService::startFailed, this, &TorControl::startFailed);
    QObject::connect(m_service, &TorService::finished, this, &TorControl::onStopped);
}

TorControl::~TorControl()
{
    if (m_connection->isConnected())
        m_connection->disconnect();
    if (m_process->state() != QProcess::NotRunning) {
        m_process->stop();
        // Reap it here: a process object destroyed while its child runs warns.
        m_process->waitForFinished(1000);
    }
    delete m_connection;
}

QString TorControl::signalName(TorSignal sig)
{
    switch (sig) {
    case Reload:
        return QStringLiteral("RELOAD");
    case Shutdown:
        return QStringLiteral("SHUTDOWN");
    case Dump:
        return QStringLiteral("DUMP");
    case Debug:
        return QStringLiteral("DEBUG");
    case Halt:
        return QStringLiteral("HALT");
    case NewNym:
        return QStringLiteral("NEWNYM");
    }
    return QStringLiteral("UNKNOWN");
}

void TorControl::start(const QString &tor, const QStringList &args)
{
    // An already running tor is reported through started() at once, so a caller waiting for that
    // signal goes on as usual.
    if (isRunning()) {
        emit started();
        return;
    }
    // An installed service takes precedence; tor and args are then not used.
    if (TorService::isSupported() && m_service->isInstalled())
        m_service->start();
    else
        m_process->start(expandFolderVariables(tor), args);
}

bool TorControl::stop(QString *errmsg)
{
    if (m_connection->isConnected()) {
        m_connection->expectClose();
        if (signal(Halt, errmsg)) {
            m_connection->disconnect();
            // A daemon of ours that ignores the halt is ended anyway.
            const qint64 pid = m_process->processId();
            if (pid > 0)
                QTimer::singleShot(haltGraceMs, m_process, [this, pid] {
                    if (m_process->processId() == pid)
                        m_process->stop();
                });
            return true;
        }
    }
    return m_process->stop(errmsg);
}

void TorControl::setControlTimeout(int ms)
{
    m_connection->setTimeout(ms);
}

void TorControl::setKeepsCallerResponsive(bool on)
{
    m_connection->setKeepsCallerResponsive(on);
}

bool TorControl::isRunning()
{
    // A connection alone counts as running, which covers a tor started by someone else.
    return m_process->state() != QProcess::NotRunning || m_connection->isConnected();
}

void TorControl::connect(const QHostAddress &address, quint16 port)
{
    m_controlPort = port;
    m_connection->connect(address, port);
}

bool TorControl::isConnected()
{
    return m_connection->isConnected();
}

// Fails in two ways: the connection reports its own error, or tor answers with another status and
// its message becomes the error text. In the second case reply stays filled for the caller to
// inspect.
bool TorControl::send(const ControlRequest &cmd, ControlResponse &reply, QString *errmsg)
{
    if (!m_connection->send(cmd, reply, errmsg))
        return false;
    if (reply.getStatus() == QLatin1String("250"))
        return true;
    return tc::setError(errmsg, reply.getMessage());
}

bool TorControl::send(const ControlRequest &cmd, QString *errmsg)
{
    ControlResponse reply;
    return send(cmd, reply, errmsg);
}

bool TorControl::sendAuthenticate(const QString &argument, QString *errmsg)
{
    // Kept locally so that authenticationFailed carries the text even when the caller passes no
    // errmsg.
    QString err;
    if (!send(ControlRequest(QStringLiteral("AUTHENTICATE"), argument), &err)) {
        emit authenticationFailed(err);
        return tc::setError(errmsg, err);
    }
    onAuthenticated();
    return true;
}

// The argument type picks the method: a QString is sent as a quoted password, a QByteArray as bare
// hex digits for a cookie. A password held in a QByteArray would therefore be sent as a cookie.
bool TorControl::authenticate(const QString &password, QString *errmsg)
{
    return sendAuthenticate(tc::quoteString(password), errmsg);
}

bool TorControl::authenticate(const QByteArray &cookie, QString *errmsg)
{
    return sendAuthenticate(tc::base16Encode(cookie), errmsg);
}

bool TorControl::failAuthentication(const QString &reason, QString *errmsg)
{
    emit authenticationFailed(reason);
    return tc::setError(errmsg, reason);
}

static QByteArray safeCookieHash(const char *key, const QByteArray &cookie, const QByteArray &clientNonce,
                                 const QByteArray &serverNonce)
{
    return QMessageAuthenticationCode::hash(cookie + clientNonce + serverNonce, QByteArray(key),
                                            QCryptographicHash::Sha256);
}

QByteArray TorControl::safeCookieServerHash(const QByteArray &cookie, const QByteArray &clientNonce,
                                            const QByteArray &serverNonce)
{
    return safeCookieHash("Tor safe cookie authentication server-to-controller hash", cookie, clientNonce, serverNonce);
}

QByteArray TorControl::safeCookieClientHash(const QByteArray &cookie, const QByteArray &clientNonce,
                                            const QByteArray &serverNonce)
{
    return safeCookieHash("Tor safe cookie authentication controller-to-server hash", cookie, clientNonce, serverNonce);
}

// The value of key=VALUE among the blank-separated words of a reply line.
static QString wordValue(const QString &line, const QString &key)
{
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        if (word.startsWith(key + QLatin1Char('=')))
            return word.mid(key.size() + 1);
    }
    return QString();
}

static bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

bool TorControl::authenticateSafeCookie(const QByteArray &cookie, QString *errmsg)
{
    ControlResponse info;
    QString err;
    if (!send(ControlRequest(QStringLiteral("PROTOCOLINFO"), QStringLiteral("1")), info, &err))
        return failAuthentication(tr("the control port did not describe itself (%1)").arg(err), errmsg);
    QStringList methods;
    for (int i = 0; i < info.count(); ++i) {
        const QString line = info.line(i).getMessage();
        if (line.startsWith(QLatin1String("AUTH ")))
            methods = wordValue(line, QStringLiteral("METHODS")).split(QLatin1Char(','));
    }
    if (!methods.contains(QLatin1String("SAFECOOKIE")))
        return failAuthentication(tr("the control port does not offer cookie authentication"), errmsg);
    if (cookie.size() != 32)
        return failAuthentication(tr("the authentication cookie could not be read"), errmsg);

    QByteArray clientNonce(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(clientNonce.data()), 8);
    ControlResponse challenge;
    ControlRequest ask(QStringLiteral("AUTHCHALLENGE"), QStringLiteral("SAFECOOKIE"));
    ask.addArgument(QString::fromLatin1(clientNonce.toHex().toUpper()));
    if (!send(ask, challenge, &err))
        return failAuthentication(tr("the control port refused the challenge (%1)").arg(err), errmsg);
    const QString line = challenge.getMessage();
    const QByteArray serverHash = QByteArray::fromHex(wordValue(line, QStringLiteral("SERVERHASH")).toLatin1());
    const QByteArray serverNonce = QByteArray::fromHex(wordValue(line, QStringLiteral("SERVERNONCE")).toLatin1());
    if (serverNonce.size() != 32 || !sameBytes(serverHash, safeCookieServerHash(cookie, clientNonce, serverNonce)))
        return failAuthentication(tr("the control port could not prove that it is our Tor"), errmsg);
    return sendAuthenticate(QString::fromLatin1(safeCookieClientHash(cookie, clientNonce, serverNonce).toHex()),
                            errmsg);
}

bool TorControl::isProcessRunning()
{
    return m_process->state() != QProcess::NotRunning;
}

void TorControl::closeConnection()
{
    if (m_connection->isConnected())
        m_connection->disconnect();
}

void TorControl::terminateProcess()
{
    if (m_process->state() != QProcess::NotRunning)
        m_process->terminate();
}

void TorControl::onAuthenticated()
{
    // The results of these steps are ignored, so a tor that refuses a feature still leads to
    // authenticated(). The order matters to listeners: the version is stored and the bootstrap
    // state emitted before that signal.
    getInfo(QStringLiteral("version"), m_torVersion);
    useFeature(QStringLiteral("VERBOSE_NAMES"));
    useFeature(QStringLiteral("EXTENDED_EVENTS"));
    getBootstrapPhase();
    emit authenticated();
}

// Asks for the current phase, since events only tell of later changes. On failure nothing is
// emitted.
void TorControl::getBootstrapPhase()
{
    ControlResponse reply;
    if (!send(ControlRequest(QStringLiteral("GETINFO"), QStringLiteral("status/bootstrap-phase")), reply))
        return;
    bool ok = false;
    // In status/bootstrap-phase=NOTICE BOOTSTRAP PROGRESS=80 the first value ends at the blank, so
    // the severity is found under the key that was asked for. BOOTSTRAP becomes a key with an
    // empty value, and a missing PROGRESS reads as 0.
    const QHash<QString, QString> pairs = tc::parseKeyValues(reply.getMessage(), &ok);
    if (!ok)
        return;
    const BootstrapStatus status(tc::severityFromString(pairs.value(QStringLiteral("status/bootstrap-phase"))),
                                 BootstrapStatus::phaseFromString(pairs.value(QStringLiteral("TAG"))),
                                 pairs.value(QStringLiteral("PROGRESS")).toInt(),
                                 pairs.value(QStringLiteral("SUMMARY")), QString(),
                                 BootstrapStatus::Reason::Unrecognized, BootstrapStatus::Recommendation::Unrecognized);
    emit bootstrapStatusChanged(status);
}

bool TorControl::useFeature(const QString &feature, QString *errmsg)
{
    return send(ControlRequest(QStringLiteral("USEFEATURE"), feature), errmsg);
}

bool TorControl::signal(TorSignal sig, QString *errmsg)
{
    // For Shutdown and Halt a true result only says that the command was sent; for the other
    // signals it says that tor accepted it.
    const ControlRequest cmd(QStringLiteral("SIGNAL"), signalName(sig));
    // The daemon may be gone before it answers these two.
    if (sig == Shutdown || sig == Halt)
        return m_connection->sendCommand(cmd, errmsg);
    return send(cmd, errmsg);
}

// SETEVENTS replaces tor's earlier list, so the whole mask is sent each time. With an empty mask
// the command has no arguments and turns all events off.
bool TorControl::setEvents(QString *errmsg)
{
    ControlRequest cmd(QStringLiteral("SETEVENTS"));
    // Walks 14 single bits, from 1 to 8192. An event with a higher bit would be left out until
    // this bound is raised.
    for (int bit = 1; bit <= 8192; bit <<= 1) {
        if (m_eventMask & bit)
            cmd.addArgument(TorEvents::eventName(static_cast<TorEvents::Event>(bit)));
    }
    return send(cmd, errmsg);
}

// The mask changes first and stays changed even when sending fails. With set false, several events
// can be collected and sent by one setEvents call. Without a connection the choice is only
// recorded and true is returned; onAuthenticated does not send it.
bool TorControl::setEvent(TorEvents::Event e, bool add, bool set, QString *errmsg)
{
    if (add)
        m_eventMask |= e;
    else
        m_eventMask &= ~int(e);
    if (set && isConnected())
        return setEvents(errmsg);
    return true;
}

bool TorControl::setConf(const QMultiHash<QString, QString> &map, QString *errmsg)
{
    // The whole map goes into one command, so options that depend on each other reach tor
    // together.
    ControlRequest cmd(QStringLiteral("SETCONF"));
    const QList<QString> keys = map.uniqueKeys();
    for (const QString &key : keys) {
        // values() gives the latest first.
        const QList<QString> values = map.values(key);
        // Walks backwards to restore the order of insertion: after inserting A and then B,
        // values() holds B, A and the command lists A before B. This matters for options that may
        // be given several times.
        for (int i = values.size() - 1; i >= 0; --i) {
            const QString &value = values.at(i);
            // A key without "=" clears the option.
            if (value.isEmpty())
                cmd.addArgument(key);
            else
                cmd.addArgument(key + QLatin1Char('=') + tc::quoteString(value));
        }
    }
    return send(cmd, errmsg);
}

bool TorControl::setConf(const QString &key, const QString &value, QString *errmsg)
{
    QMultiHash<QString, QString> map;
    map.insert(key, value);
    return setConf(map, errmsg);
}

// Returns false whenever SAVECONF fails, even if the fallback setting below is accepted.
bool TorControl::saveConf(QString *errmsg)
{
    QString err;
    if (send(ControlRequest(QStringLiteral("SAVECONF")), &err))
        return true;
    QString ignored;
    // Keeps tor from rereading its old file on a reload, which would drop the settings that could
    // not be saved. The outcome goes to a separate string so that the SAVECONF error is the one
    // reported.
    setConf(QStringLiteral("__ReloadTorrcOnSIGHUP"), QStringLiteral("0"), &ignored);
    return tc::setError(errmsg, err);
}

bool TorControl::takeOwnership(QString *errmsg)
{
    // From then on tor exits when this control connection closes, so a disconnect also ends the
    // daemon.
    return send(ControlRequest(QStringLiteral("TAKEOWNERSHIP")), errmsg);
}

bool TorControl::closeCircuit(const CircuitId &circId, bool ifUnused, QString *errmsg)
{
    ControlRequest cmd(QStringLiteral("CLOSECIRCUIT"), circId);
    // With this flag tor leaves the circuit open if it is in use.
    if (ifUnused)
        cmd.addArgument(QStringLiteral("IfUnused"));
    return send(cmd, errmsg);
}

bool TorControl::closeStream(const StreamId &streamId, QString *errmsg)
{
    ControlRequest cmd(QStringLiteral("CLOSESTREAM"), streamId);
    // CLOSESTREAM requires a reason after the stream id, so this argument cannot be dropped.
    cmd.addArgument(QStringLiteral("1"));
    return send(cmd, errmsg);
}

namespace {
// A value between double quotes is unquoted in place; false when that fails.
bool unquoteIfQuoted(QString &value)
{
    // Unquoted text is a normal value and passes unchanged. When unquoting fails, value is left
    // empty and the callers skip the line.
    if (value.size() < 2 || !value.startsWith(QLatin1Char('"')) || !value.endsWith(QLatin1Char('"')))
        return true;
    bool ok = false;
    value = tc::unquoteString(value, &ok);
    return ok;
}
} // namespace

void TorControl::parseInfoHash(const ControlResponse &reply, QHash<QString, QString> &map)
{
    for (int i = 0; i < reply.count(); ++i) {
        const QStringList parts = reply.line(i).getMessage().split(QLatin1Char('='));
        // Only a message with exactly one "=" is taken; the closing "OK" has none and falls out
        // here.
        if (parts.size() != 2)
            continue;
        QString value = parts.at(1);
        if (!unquoteIfQuoted(value))
            continue;
        map.insert(parts.at(0), value);
    }
}

// The map is both question and answer: its keys are requested and their values overwritten. A key
// without a usable reply line keeps the value it came with.
bool TorControl::getInfo(QHash<QString, QString> &map, QString *errmsg)
{
    ControlRequest cmd(QStringLiteral("GETINFO"));
    cmd.addArguments(map.keys());
    ControlResponse reply;
    if (!send(cmd, reply, errmsg))
        return false;
    parseInfoHash(reply, map);
    return true;
}

bool TorControl::getInfo(const QString &key, QString &value, QString *errmsg)
{
    QHash<QString, QString> map;
    map.insert(key, QString());
    if (!getInfo(map, errmsg))
        return false;
    // Reached only on success, so a failed request leaves the caller's value as it was. If the
    // reply had no usable line for the key, value becomes empty.
    value = map.value(key);
    return true;
}

void TorControl::parseInfoList(const ControlResponse &reply, QVariantMap &map)
{
    for (int n = 0; n < reply.count(); ++n) {
        const ResponseLine line = reply.line(n);
        const QString message = line.getMessage();
        const int i = message.indexOf(QLatin1Char('='));
        const QString key = i < 0 ? message : message.left(i);
        QStringList values;
        if (i > 0 && i + 1 < message.size()) {
            QString value = message.mid(i + 1);
            if (!unquoteIfQuoted(value))
                continue;
            values << value;
        }
        // A data block of many thousand lines is shared, not copied.
        if (values.isEmpty())
            values = line.getData();
        else
            values << line.getData();
        auto it = map.find(key);
        if (it == map.end())
            map.insert(key, values);
        else
            it.value() = it.value().toStringList() + values;
    }
}

QVariantMap TorControl::getInfo(const QStringList &keys, QString *errmsg)
{
    ControlRequest cmd(QStringLiteral("GETINFO"));
    cmd.addArguments(keys);
    ControlResponse reply;
    QVariantMap map;
    // A failure gives an empty map, so callers need errmsg to tell it from an empty answer.
    if (!send(cmd, reply, errmsg))
        return map;
    parseInfoList(reply, map);
    return map;
}

QVariant TorControl::getInfo(const QString &key, QString *errmsg)
{
    const QVariantMap map = getInfo(QStringList(key), errmsg);
    // A missing key gives an invalid QVariant, whose toStringList() is empty; the callers below
    // rely on that.
    return map.value(key);
}

void TorControl::parseConf(const ControlResponse &reply, QHash<QString, QStringList> &map)
{
    for (int i = 0; i < reply.count(); ++i) {
        // Only the first "=" ends the key: values hold their own (a Bridge
        // line's cert=..., iat-mode=...).
        const QString message = reply.line(i).getMessage();
        const int eq = message.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        QStringList values = map.value(message.left(eq));
        values << message.mid(eq + 1);
        map.insert(message.left(eq), values);
    }
}

bool TorControl::getConf(QHash<QString, QStringList> &map, QString *errmsg)
{
    ControlRequest cmd(QStringLiteral("GETCONF"));
    cmd.addArguments(map.keys());
    ControlResponse reply;
    if (!send(cmd, reply, errmsg))
        return false;
    parseConf(reply, map);
    return true;
}

bool TorControl::getConf(const QString &key, QStringList &values, QString *errmsg)
{
    QHash<QString, QStringList> map;
    map.insert(key, QStringList());
    if (!getConf(map, errmsg))
        return false;
    values = map.value(key);
    return true;
}

bool TorControl::getConf(const QString &key, QString &value, QString *errmsg)
{
    QStringList values;
    if (!getConf(key, values, errmsg))
        return false;
    // Several values become one string with a line each; an option without a value gives an empty
    // string.
    value = values.join(QLatin1Char('\n'));
    return true;
}

QList<RelayStatus> TorControl::parseNetworkStatus(const QStringList &lines)
{
    QList<RelayStatus> relays;
    int start = 0;
    while (start < lines.size()) {
        // Starting one past start makes every pass consume a line, even if the first is no "r "
        // line. For the lines r, s, w, r, s the groups are 0 to 2 and 3 to 4.
        int end = start + 1;
        while (end < lines.size() && !lines.at(end).startsWith(QLatin1String("r ")))
            ++end;
        const RelayStatus relay(lines.mid(start, end - start));
        if (relay.isValid())
            relays << relay;
        start = end;
    }
    return relays;
}

QList<RelayStatus> TorControl::getNetworkStatus(QString *errmsg)
{
    // A failed request ends as an empty list, with the reason in errmsg.
    return parseNetworkStatus(getInfo(QStringLiteral("ns/all"), errmsg).toStringList());
}

QList<Circuit> TorControl::getCircuits(QString *errmsg)
{
    ControlResponse reply;
    QList<Circuit> circuits;
    if (!send(ControlRequest(QStringLiteral("GETINFO"), QStringLiteral("circuit-status")), reply, errmsg))
        return circuits;
    const QStringList lines = reply.getData();
    for (const QString &line : lines) {
        // A line that does not parse is dropped without failing the call. An empty result can mean
        // no circuits or a failed request; errmsg tells them apart.
        const Circuit circuit(line);
        if (circuit.isValid())
            circuits << circuit;
    }
    return circuits;
}

bool TorControl::useMicrodescriptors(QString *errmsg)
{
    QString use, fetchUseless;
    if (!getConf(QStringLiteral("UseMicrodescriptors"), use, errmsg))
        return false;
    if (!getConf(QStringLiteral("FetchUselessDescriptors"), fetchUseless, errmsg))
        return false;
    // "auto" counts as on only while FetchUselessDescriptors is "0". False is also the answer when
    // either option cannot be read.
    return use == QLatin1String("1") || (use == QLatin1String("auto") && fetchUseless == QLatin1String("0"));
}

QStringList TorControl::getRelayDescriptorText(const QString &id, QString *errmsg)
{
    // The key has to match the kind of descriptor tor keeps, so the setting is read on each call.
    // If it cannot be read, the full descriptor is requested.
    const QString key = (useMicrodescriptors(errmsg) ? QStringLiteral("md/id/") : QStringLiteral("desc/id/")) + id;
    return getInfo(key, errmsg).toStringList();
}

RelayDescriptor TorControl::getRelayDescriptor(const QString &id, QString *errmsg)
{
    const QStringList lines = getRelayDescriptorText(id, errmsg);
    // The second argument tells the parser which kind of text it gets. The setting is asked for
    // again without errmsg, so this query cannot overwrite an error from the fetch.
    return RelayDescriptor(lines, useMicrodescriptors());
}

void TorControl::onStopped(int exitCode, QProcess::ExitStatus exitStatus)
{
    // A connection attempt still under way would otherwise go on after its daemon has ended.
    if (m_connection->status() == ControlConnection::Connecting)
        m_connection->cancelConnect();
    // Both overloads are emitted, so a listener may connect to the one with or without the exit
    // details.
    emit stopped();
    emit stopped(exitCode, exitStatus);
}

void TorControl::onDisconnected()
{
    m_process->openOutput();
    // Cleared before disconnected() is emitted, so its direct listeners no longer see the version
    // of the lost tor.
    m_torVersion.clear();
    emit disconnected();
}

void TorControl::onLogStdout(const QString &severity, const QString &message)
{
    // Output of the child process joins the log events of the control port in one signal; an
    // unknown severity word arrives as Unrecognized.
    emit logMessage(tc::severityFromString(severity), message.trimmed());
}
