// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtornetwork.h"

#include "programchains.h"

#include <QDebug>
#include <QNetworkProxy>
#include <QTcpSocket>

#include "appconfig.h"
#include "countryselection.h"
#include "relayspeedfilter.h"
#include "torcontrol/torcontrol.h"
#include "torlaunch.h"

static QString settingOr(const char *key, const char *fallback)
{
    const QString value = AppConfig::appSettings.value(key).trimmed();
    return value.isEmpty() ? QString(fallback) : value;
}

RTorNetwork::RTorNetwork(QObject *parent) : QObject(parent), socksPort(TorSocksPort)
{
    minSpeed = RelaySpeedFilter::minSpeedFromSetting(AppConfig::appSettings.value("minispeed"));
    probeHostName = settingOr(ProbeHostKey, DefaultProbeHost);
    fallbackAddress = settingOr(ProbeAddressKey, DefaultProbeAddress);
    const uint port = AppConfig::appSettings.value(ProbePortKey).toUInt();
    if (port > 0 && port <= 65535)
        probeTargetPort = quint16(port);

    renewTimer.setInterval(RenewInterval);
    connect(&renewTimer, &QTimer::timeout, this, &RTorNetwork::onNewIpTimer);
    lookupProbeHost();
}

void RTorNetwork::lookupProbeHost()
{
    // One lookup at a time: probes come every 300 ms, answers may take longer.
    if (lookupPending)
        return;
    lookupPending = true;
    QHostInfo::lookupHost(probeHostName, this, SLOT(OnDnsResult(QHostInfo)));
}

void RTorNetwork::OnDnsResult(const QHostInfo &host_info)
{
    lookupPending = false;
    if (host_info.error() != QHostInfo::NoError) {
        qDebug() << "Lookup failed:" << host_info.errorString();
        return;
    }
    for (const QHostAddress &address : host_info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            probeAddress = address.toString();
            qDebug() << "Lookup ip:" << probeAddress;
            return;
        }
    }
}

void RTorNetwork::applyCircuitLifetime(TorControl *tc)
{
    tc->setConf("MaxCircuitDirtiness", TorCircuitLifetime);
}

bool RTorNetwork::renewChain()
{
    renewProbes = 0;
    renewTimer.start(RenewInterval);
    probe();
    return true;
}

void RTorNetwork::onNewIpTimer()
{
    // With a chain shown, tor may keep it (NEWNYM rate-limited, or no NEWNYM
    // at all after a relay list refresh): stop asking after a while instead
    // of probing for the rest of the session. The first chain is awaited
    // without a limit.
    if (!chain.hopIds().isEmpty() && ++renewProbes >= renewProbeLimit) {
        renewTimer.stop();
        emit renewalGaveUp();
        return;
    }
    probe();
}

void RTorNetwork::probe()
{
    // While the host is not resolved, probe the fallback and ask again.
    QString target = probeAddress;
    if (target.isEmpty()) {
        lookupProbeHost();
        target = fallbackAddress;
    }
    ++probesMade;
    auto *socket = new QTcpSocket(this);
    socket->setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, TorControlAddress, socksPort));
    connect(socket, &QTcpSocket::connected, socket, &QObject::deleteLater);
    connect(socket, &QAbstractSocket::errorOccurred, socket, &QObject::deleteLater);
    socket->connectToHost(target, probeTargetPort, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void RTorNetwork::reset()
{
    renewTimer.stop();
    chainCounter = 0;
    chain = Circuit();
}

int RTorNetwork::addCircuit(const Circuit &circuit)
{
    circuits.insert(circuit.id(), circuit);
    if (circuit.status() == Circuit::Failed || circuit.status() == Circuit::Closed)
        circuits.remove(circuit.id());
    return int(circuit.status());
}

void RTorNetwork::addStream(const Stream &stream)
{
    if (stream.status() != Stream::SentConnect)
        return;
    // A listed program's stream rides that program's own circuits (it names
    // itself in its SOCKS credentials); the chain is our own probes' one.
    if (!ProgramChains::programOf(stream.socksUsername()).isEmpty())
        return;
    const Circuit circuit = circuits.value(stream.circuitId());
    if (circuit.hopIds().size() < 3)
        return;
    if (circuit.hopIds() == chain.hopIds())
        return;
    chain = circuit;
    ++chainCounter;
    emit newIp();
    renewTimer.stop();
}

// ---------------------------------------------------------------------------
// Speed filter

bool RTorNetwork::filterRelay(const RelayRecord &relay)
{
    // A relay that has not changed keeps the record it has: replacing every
    // record on every refresh left the freed old ones strewn between the new.
    const auto known = relayRecords.find(relay.id());
    if (known == relayRecords.end())
        relayRecords.insert(relay.id(), relay);
    else if (*known != relay)
        *known = relay;
    const quint64 bandwidth = relay.hibernating() ? 0 : relay.effectiveBandwidth();
    return RelaySpeedFilter::apply(relay.id(), bandwidth, minSpeed, excludedRelays, excludeChanged);
}

bool RTorNetwork::checkExlude(TorControl *tc)
{
    if (!excludeChanged)
        return false;
    // The user's excluded countries travel with the slow relays, so neither
    // list replaces the other in the running Tor.
    const QString value = CountrySelection::excludeNodesValue(AppConfig::appSettings, excludedRelays.list());
    tc->setConf(QStringLiteral("ExcludeNodes"), value);
    excludeChanged = false;
    qDebug().noquote() << "checkExlude: " + value + " size:" << excludedRelays.size();
    return true;
}
