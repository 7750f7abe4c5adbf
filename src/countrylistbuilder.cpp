#include "countrylistbuilder.h"

#include "geoipresolver.h"
#include "relayfetcher.h"

#include "torcontrol/relaystatus.h"
#include "torcontrol/torcontrol.h"

#include <QCoreApplication>
#include <QElapsedTimer>

CountryListBuilder::CountryListBuilder(TorControl *tc, GeoIpResolver *geoIp, QObject *parent)
    : QObject(parent), tc(tc), geoIp(geoIp)
{}

bool CountryListBuilder::refresh()
{
    struct Depth
    {
        CountryListBuilder *builder;
        explicit Depth(CountryListBuilder *b) : builder(b) { ++builder->refreshDepth; }
        ~Depth()
        {
            --builder->refreshDepth;
            emit builder->refreshEnded();
        }
    } depth(this);
    const quint64 mine = ++generation;
    auto superseded = [&] { return generation != mine; };

    // GETINFO ns/all is megabytes at tens of thousands of relays: read and
    // parsed aside while the window's events go on.
    QList<RelayStatus> statuses;
    bool microdescriptors = false;
    RelayFetcher::runAside([&] {
        statuses = TorControl::parseNetworkStatus(tc->getInfo(QStringLiteral("ns/all")).toStringList());
        microdescriptors = tc->useMicrodescriptors();
    });
    if (superseded())
        return false;

    byName.clear();
    servers = 0;
    emit headersChanged(0, 0);
    emit cleared();
    const int maximum = statuses.size() * 2;
    emit progressRangeChanged(maximum);
    emit progressChanged(0);
    QCoreApplication::processEvents();
    if (superseded())
        return false;

    // The descriptors of the running relays, all in one go where Tor allows.
    QStringList running;
    for (const RelayStatus &status : qAsConst(statuses)) {
        if (status.flags() & RelayStatus::Running)
            running << status.id();
    }
    QHash<QString, RelayRecord> described;
    if (!running.isEmpty() && tc->isConnected()) {
        RelayFetcher::runAside(
            [&] { RelayFetcher::fetch(tc, running, microdescriptors, true, microdescriptors ? nullptr : &described); });
        if (superseded())
            return false;
    }

    // Events run between slices of relays, not after each one.
    QElapsedTimer slice;
    slice.start();
    auto turn = [&] {
        if (slice.elapsed() < SliceMs)
            return;
        QCoreApplication::processEvents();
        slice.restart();
    };

    int progress = 0;
    QList<RelayRecord> accepted;
    for (const RelayStatus &status : qAsConst(statuses)) {
        if (!(status.flags() & RelayStatus::Running))
            continue;
        if (!tc->isConnected())
            return false;
        const RelayRecord relay = microdescriptors ? RelayRecord::fromStatus(status) : described.value(status.id());
        if (relay.isNamed() && passesFilter(relay))
            accepted.append(relay);
        emit progressChanged(++progress);
        turn();
        if (superseded() || !torRunning())
            return false;
    }
    described.clear();
    statuses.clear();

    if (network.checkExlude)
        network.checkExlude();
    if (network.renewChain)
        network.renewChain();

    int counted = 0;
    for (const RelayRecord &relay : qAsConst(accepted)) {
        addRelay(relay, false);
        servers = ++counted;
        emit progressChanged(++progress);
        emit headersChanged(byName.size(), counted);
        turn();
        if (superseded() || !torRunning())
            return false;
    }
    emit progressChanged(maximum);
    return true;
}

bool CountryListBuilder::addRelay(const RelayRecord &relay, bool filter)
{
    if (filter && !passesFilter(relay))
        return false;
    const QByteArray ip = relay.address().toString().toLocal8Bit();
    const GeoIpLocation location = geoIp->locate(ip.constData());
    if (location.country.isEmpty())
        return false;
    auto it = byName.find(location.country);
    if (it == byName.end())
        it = byName.insert(location.country, Country{location.countryCode, 0});
    ++it->servers;
    emit countryChanged(location.country, it->code, it->servers);
    return true;
}

void CountryListBuilder::newDescriptors(const QStringList &ids, bool established)
{
    // A microdescriptor names no relay, so only full descriptors add any.
    if (!ids.isEmpty() && !tc->useMicrodescriptors()) {
        QHash<QString, RelayRecord> described;
        RelayFetcher::fetch(tc, ids, false, false, &described);
        for (const QString &id : ids) {
            const auto relay = described.constFind(id);
            if (relay != described.cend())
                addRelay(*relay, true);
        }
    }
    if (established && network.checkExlude)
        network.checkExlude();
}
