// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "torcontrol/relayrecord.h"

class GeoIpResolver;
class TorControl;

// Builds the per-country relay counts from the relays Tor knows. The window
// shows what the signals report; the counting lives here.
class CountryListBuilder : public QObject
{
    Q_OBJECT

public:
    struct Country
    {
        QString code;
        int servers = 0;
    };

    // What the refresh asks of the network manager: the speed filter, sending
    // the slow-relay exclusion, and the chain probes that follow a refresh.
    struct Network
    {
        std::function<bool(const RelayRecord &)> filterRelay;
        std::function<void()> checkExlude;
        std::function<void()> renewChain;
    };

    CountryListBuilder(TorControl *tc, GeoIpResolver *geoIp, QObject *parent = nullptr);

    void setNetwork(const Network &hooks) { network = hooks; }
    // Whether Tor still runs (the window's state is TorStarted or later); the
    // refresh ends early when it turns false. Without it Tor counts as running.
    void setRunningCheck(std::function<bool()> check) { isTorRunning = std::move(check); }

    // Rebuilds the counts from the network status and the descriptors, both
    // fetched in as few requests as Tor allows, while pending events run;
    // then lets them run between slices of relays. False when it ended early.
    bool refresh();
    bool isRefreshing() const { return refreshDepth > 0; }

    // Counts one relay in its country; false when the speed filter refuses it
    // (with filter) or its country is not known.
    bool addRelay(const RelayRecord &relay, bool filter);

    // NEWDESC: counts the relays Tor just described; established says whether
    // the first circuit is there, which sends the changed slow-relay list.
    void newDescriptors(const QStringList &ids, bool established);

    const QMap<QString, Country> &countries() const { return byName; }
    // Relays counted by the last refresh, also those without a known country.
    int serverCount() const { return servers; }

signals:
    void cleared();
    void progressRangeChanged(int maximum);
    void progressChanged(int value);
    void countryChanged(const QString &name, const QString &code, int servers);
    void headersChanged(int countries, int servers);
    // A refresh is over, complete or not.
    void refreshEnded();

private:
    // Longest run of relays between two turns of the event loop, in ms.
    static constexpr int SliceMs = 8;
    // Relays (or network-status entries) handled between two looks at the clock.
    static constexpr int TurnCheck = 32;

    // Where a relay's country is found: an index into located, or one of these.
    static constexpr int Unlocated = -1;
    static constexpr int Nowhere = -2;
    int locate(const RelayRecord &relay);
    // Counts one relay in the country found; false for none.
    bool countIn(int country);

    bool torRunning() const { return !isTorRunning || isTorRunning(); }
    bool passesFilter(const RelayRecord &relay) const { return !network.filterRelay || network.filterRelay(relay); }

    TorControl *tc;
    Network network;
    GeoIpResolver *geoIp;
    std::function<bool()> isTorRunning;
    QMap<QString, Country> byName;
    // The running relays of the last network status read, in its order, and
    // where their countries were found.
    QVector<RelayRecord> known;
    QVector<int> knownCountry;
    struct Located
    {
        QString name;
        QString code;
    };
    // The countries lookups found, while the resolver gives what it gave.
    QVector<Located> located;
    QHash<QString, int> locatedByCode;
    quint64 locatedRevision = 0;
    int servers = 0;
    int refreshDepth = 0;
    // Bumped by every refresh, so an older refresh that a newer one
    // interrupted (through the event processing) stops instead of mixing counts.
    quint64 generation = 0;
};
