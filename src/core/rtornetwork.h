// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QHostInfo>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include "excludedrelays.h"
#include "torcontrol/circuit.h"

#include "torcontrol/relaydescriptor.h"
#include "torcontrol/relayrecord.h"
#include "torcontrol/stream.h"

class TorControl;

// Knows the current proxy chain: keeps the circuits Tor reports, and takes as
// the chain the circuit Tor attaches a new stream to. While a new chain is
// awaited it opens a probe connection through Tor's SOCKS port every 300 ms.
class RTorNetwork : public QObject
{
    Q_OBJECT

public:
    // Settings keys of the probe target (defaults: a well-known web site).
    static constexpr const char *ProbeHostKey = "probehost";
    static constexpr const char *ProbeAddressKey = "probeaddress";
    static constexpr const char *ProbePortKey = "probeport";
    static constexpr const char *DefaultProbeHost = "example.com";
    static constexpr const char *DefaultProbeAddress = "93.184.216.34";
    static constexpr int RenewInterval = 300;

    explicit RTorNetwork(QObject *parent = nullptr);

    void applyCircuitLifetime(TorControl *tc);
    bool renewChain();
    // Ends a renewal's probes, keeping the chain shown.
    void stopRenewal() { renewTimer.stop(); }
    // The chain shown no longer counts: the next one tor uses is new, even
    // when it is the same circuit.
    void forgetChain() { chain = Circuit(); }
    void reset();

    int addCircuit(const Circuit &circuit);
    void addStream(const Stream &stream);

    Circuit currentChain() const { return chain; }
    const QHash<QString, RelayRecord> &relays() const { return relayRecords; }
    int chainCount() const { return chainCounter; }
    bool isRenewing() const { return renewTimer.isActive(); }
    const QMap<CircuitId, Circuit> &knownCircuits() const { return circuits; }

    QString probeHost() const { return probeHostName; }
    QString fallbackProbeAddress() const { return fallbackAddress; }
    QString resolvedProbeAddress() const { return probeAddress; }
    quint16 probePort() const { return probeTargetPort; }
    // Probes of one renewal after which an unchanged chain is kept (60 s).
    static constexpr int DefaultRenewProbeLimit = 200;
    void setRenewProbeLimit(int limit) { renewProbeLimit = limit; }
    // Probes made since construction.
    int probeCount() const { return probesMade; }

    // Tor's SOCKS port the probes go through; only tests use another one.
    void setSocksPort(quint16 port) { socksPort = port; }

    // Speed filter: keeps slow relays out of the chains, and the relay's
    // record for the chain view.
    bool filterRelay(const RelayRecord &relay);
    bool filterRelay(const RelayDescriptor &descriptor) { return filterRelay(RelayRecord(descriptor)); }
    bool checkExlude(TorControl *tc);
    void setMinSpeed(int speed) { minSpeed = speed; }
    int minimumSpeed() const { return minSpeed; }
    QStringList excludedRelayList() const { return excludedRelays.list(); }

signals:
    void newIp();
    // The renewal stopped without a new chain: tor kept the one shown.
    void renewalGaveUp();

public slots:
    void OnDnsResult(const QHostInfo &host_info);
    void onNewIpTimer();

private:
    void probe();
    void lookupProbeHost();

    // speed filter
    QHash<QString, RelayRecord> relayRecords;
    ExcludedRelays excludedRelays;
    bool excludeChanged = false;
    int minSpeed = 0;

    QMap<CircuitId, Circuit> circuits;
    QString probeHostName;
    QString fallbackAddress;
    quint16 probeTargetPort = 80;
    quint16 socksPort;
    QString probeAddress;
    bool lookupPending = false;
    QTimer renewTimer;
    Circuit chain;
    int chainCounter = 0;
    int probesMade = 0;
    int renewProbes = 0;
    int renewProbeLimit = DefaultRenewProbeLimit;
};
