// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "torcontrol/relaydescriptor.h"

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
        std::function<bool(const RelayDescriptor &)> filterRelay;
        std::function<void()> checkExlude;
        std::function<void()> renewChain;
    };

    CountryListBuilder(TorControl *tc, GeoIpResolver *geoIp, QObject *parent = nullptr);

    void setNetwork(const Network &hooks) { network = hooks; }
    // Whether Tor still runs (the window's state is TorStarted or later); the
    // refresh ends early when it turns false. Without it Tor counts as running.
    void setRunningCheck(std::function<bool()> check) { isTorRunning = std::move(check); }

    // Rebuilds the counts from the network status. Lets pending events run
    // after every relay. False when it ended early.
    bool refresh();
    bool isRefreshing() const { return refreshDepth > 0; }

    // Counts one relay in its country; false when the speed filter refuses it
    // (with filter) or its country is not known.
    bool addRelay(const RelayDescriptor &descriptor, bool filter);

    // NEWDESC: counts the relays Tor just described; established says whether
    // the first circuit is there, which sends the changed slow-relay list.
    void newDescriptors(const QStringList &ids, bool established);

    // The descriptor of one relay; one GETINFO, in the mode the caller knows.
    RelayDescriptor fetchDescriptor(const QString &id, bool microdescriptor) const;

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
    // Network-status entries parsed between two turns of the event loop.
    static constexpr int ParseSlice = 1000;

    bool torRunning() const { return !isTorRunning || isTorRunning(); }
    bool passesFilter(const RelayDescriptor &descriptor) const
    {
        return !network.filterRelay || network.filterRelay(descriptor);
    }

    TorControl *tc;
    Network network;
    GeoIpResolver *geoIp;
    std::function<bool()> isTorRunning;
    QMap<QString, Country> byName;
    int servers = 0;
    int refreshDepth = 0;
    // Bumped by every refresh, so an older refresh that a newer one
    // interrupted (through the event processing) stops instead of mixing counts.
    quint64 generation = 0;
};
