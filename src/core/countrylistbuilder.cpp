// SPDX-License-Identifier: GPL-3.0-or-later
#include "countrylistbuilder.h"

#include "geoipresolver.h"
#include "relayfetcher.h"

#include "torcontrol/relaystatus.h"
#include "torcontrol/torcontrol.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <thread>

namespace {

// Frees a reply of many thousand lines on a thread of its own while the
// refresh goes on; waited for before the refresh ends.
class ReplyRelease
{
public:
    ~ReplyRelease()
    {
        if (worker.joinable())
            worker.join();
    }
    void start(QStringList &&lines)
    {
        worker = std::thread([reply = std::move(lines)]() mutable { reply.clear(); });
    }

private:
    std::thread worker;
};

} // namespace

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
#ifdef __GLIBC__
            // The reply and the parse came to megabytes that are free now,
            // held by the allocator in pieces: give them back.
            if (builder->refreshDepth == 0)
                malloc_trim(0);
#endif
            emit builder->refreshEnded();
        }
    } depth(this);
    ReplyRelease release;
    const quint64 mine = ++generation;
    auto superseded = [&] { return generation != mine; };

    // GETINFO ns/all is megabytes at tens of thousands of relays: awaited
    // aside while the window's events go on, then parsed a slice at a time
    // with events let through in between.
    QStringList lines;
    bool microdescriptors = false;
    RelayFetcher::runAside([&] {
        lines = tc->getInfo(QStringLiteral("ns/all")).toStringList();
        microdescriptors = tc->useMicrodescriptors();
    });
    if (superseded())
        return false;
    QElapsedTimer slice;
    slice.start();
    int untimed = 0;
    // The clock is read every few items only: reading it costs more than
    // most items do.
    auto turn = [&] {
        if (++untimed < TurnCheck)
            return;
        untimed = 0;
        if (slice.elapsed() < SliceMs)
            return;
        QCoreApplication::processEvents();
        slice.restart();
    };
    // Only the running relays are kept, read in place as the records the
    // list and the filter read; full descriptors replace them below.
    // A relay that did not change since the last refresh keeps the record it
    // had instead of texts made anew, which would be freed between the kept
    // ones. Tor lists the entries by identity, so the two lists are walked
    // side by side.
    // The country found for it is kept too, as long as the GeoIP lookups
    // give what they gave.
    if (geoIp->revision() != locatedRevision) {
        locatedRevision = geoIp->revision();
        located.clear();
        locatedByCode.clear();
        knownCountry.clear();
    }
    int total = 0, next = 0;
    QVector<RelayRecord> running;
    QVector<int> countryOf;
    // Room for every entry: growing the lists copies them.
    int entries = 0;
    for (const QString &line : qAsConst(lines))
        entries += line.startsWith(QLatin1String("r ")) ? 1 : 0;
    running.reserve(entries);
    countryOf.reserve(entries);
    for (int begin = 0, size = int(lines.size()); begin < size;) {
        int end = begin + 1;
        while (end < size && !lines.at(end).startsWith(QLatin1String("r ")))
            ++end;
        const RelayStatus status(lines, begin, end, true);
        if (status.isValid()) {
            ++total;
            if (status.flags() & RelayStatus::Running) {
                RelayRecord record = RelayRecord::fromStatus(status);
                while (next < known.size() && known.at(next).id() < record.id())
                    ++next;
                int country = Unlocated;
                if (next < known.size() && known.at(next) == record) {
                    record = known.at(next);
                    country = knownCountry.value(next, Unlocated);
                    ++next;
                }
                running.append(std::move(record));
                countryOf.append(country);
            }
        }
        begin = end;
        turn();
        if (superseded())
            return false;
    }
    known = running;
    knownCountry = std::move(countryOf);
    // Freeing the reply's lines is work of its own: done aside while the
    // relays are filtered and counted.
    release.start(std::move(lines));

    byName.clear();
    servers = 0;
    emit headersChanged(0, 0);
    emit cleared();
    const int maximum = total * 2;
    emit progressRangeChanged(maximum);
    emit progressChanged(0);
    QCoreApplication::processEvents();
    if (superseded())
        return false;

    // The full descriptors of the running relays, all in one go where Tor
    // allows. A microdescriptor holds nothing a record keeps (its name,
    // address and bandwidth are the status entry's), so none is asked for.
    QHash<QString, RelayRecord> described;
    if (!microdescriptors && tc->isConnected()) {
        QStringList ids;
        ids.reserve(running.size());
        for (const RelayRecord &relay : qAsConst(running))
            ids << relay.id();
        RelayFetcher::runAside([&] { RelayFetcher::fetch(tc, ids, true, &described); });
        if (superseded())
            return false;
    }

    // Events run between slices of relays, not after each one.
    int progress = 0;
    // The running relays accepted, and with full descriptors their records.
    QVector<int> accepted;
    QVector<RelayRecord> acceptedDescribed;
    accepted.reserve(running.size());
    const RelayRecord undescribed;
    for (int i = 0; i < running.size(); ++i) {
        if (!tc->isConnected())
            return false;
        const RelayRecord &status = running.at(i);
        const auto found = microdescriptors ? described.cend() : described.constFind(status.id());
        const RelayRecord &relay = microdescriptors ? status : found != described.cend() ? *found : undescribed;
        if (relay.isNamed() && passesFilter(relay)) {
            accepted.append(i);
            if (!microdescriptors)
                acceptedDescribed.append(relay);
        }
        emit progressChanged(++progress);
        turn();
        if (superseded() || !torRunning())
            return false;
    }
    described.clear();

    if (network.checkExlude)
        network.checkExlude();
    if (network.renewChain)
        network.renewChain();

    int counted = 0;
    for (int n = 0; n < accepted.size(); ++n) {
        // A status entry's country is kept for the next refresh; a full
        // descriptor is located anew.
        if (microdescriptors) {
            const int i = accepted.at(n);
            if (knownCountry.at(i) == Unlocated)
                knownCountry[i] = locate(running.at(i));
            countIn(knownCountry.at(i));
        } else {
            countIn(locate(acceptedDescribed.at(n)));
        }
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
    return countIn(locate(relay));
}

int CountryListBuilder::locate(const RelayRecord &relay)
{
    QString country, code;
    const bool found = relay.isIPv4() ? geoIp->locateCountry(relay.ipv4(), &country, &code)
                                      : geoIp->locateCountry(relay.address(), &country, &code);
    if (!found)
        return Nowhere;
    auto it = locatedByCode.constFind(code);
    if (it == locatedByCode.cend() || located.at(*it).name != country) {
        it = locatedByCode.insert(code, int(located.size()));
        located.append(Located{country, code});
    }
    return *it;
}

bool CountryListBuilder::countIn(int country)
{
    if (country < 0)
        return false;
    const Located &where = located.at(country);
    auto it = byName.find(where.name);
    if (it == byName.end())
        it = byName.insert(where.name, Country{where.code, 0});
    ++it->servers;
    emit countryChanged(where.name, it->code, it->servers);
    return true;
}

void CountryListBuilder::newDescriptors(const QStringList &ids, bool established)
{
    // A microdescriptor names no relay, so only full descriptors add any.
    if (!ids.isEmpty() && !tc->useMicrodescriptors()) {
        QHash<QString, RelayRecord> described;
        RelayFetcher::fetch(tc, ids, false, &described);
        for (const QString &id : ids) {
            const auto relay = described.constFind(id);
            if (relay != described.cend())
                addRelay(*relay, true);
        }
    }
    if (established && network.checkExlude)
        network.checkExlude();
}
