// SPDX-License-Identifier: GPL-3.0-or-later
#include "countrylistbuilder.h"

#include "geoipresolver.h"

#include "torcontrol/relaystatus.h"
#include "torcontrol/torcontrol.h"

#include <QCoreApplication>

CountryListBuilder::CountryListBuilder(TorControl *tc, GeoIpResolver *geoIp, QObject *parent)
    : QObject(parent), tc(tc), geoIp(geoIp)
{}

RelayDescriptor CountryListBuilder::fetchDescriptor(const QString &id, bool microdescriptor) const
{
    const QString key = (microdescriptor ? QStringLiteral("md/id/") : QStringLiteral("desc/id/")) + id;
    return RelayDescriptor(tc->getInfo(key).toStringList(), microdescriptor);
}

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

    // GETINFO ns/all, parsed a slice at a time with events let through in
    // between: ten thousand entries take longer than a frame.
    const QStringList lines = tc->getInfo(QStringLiteral("ns/all")).toStringList();
    QList<RelayStatus> statuses;
    for (int begin = 0; begin < lines.size();) {
        int end = begin + 1, entries = 1;
        for (; end < lines.size(); ++end) {
            if (lines.at(end).startsWith(QLatin1String("r ")) && ++entries > ParseSlice)
                break;
        }
        statuses += TorControl::parseNetworkStatus(lines.mid(begin, end - begin));
        begin = end;
        QCoreApplication::processEvents();
        if (superseded())
            return false;
    }
    const bool microdescriptors = tc->useMicrodescriptors();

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

    int progress = 0;
    QList<RelayDescriptor> accepted;
    for (const RelayStatus &status : statuses) {
        if (!(status.flags() & RelayStatus::Running))
            continue;
        if (!tc->isConnected())
            return false;
        RelayDescriptor descriptor = fetchDescriptor(status.id(), microdescriptors);
        if (microdescriptors)
            descriptor.completeFromStatus(status);
        if ((!descriptor.fingerprint().isEmpty() || !descriptor.name().isEmpty()) && passesFilter(descriptor))
            accepted.append(descriptor);
        emit progressChanged(++progress);
        QCoreApplication::processEvents();
        if (superseded() || !torRunning())
            return false;
    }

    if (network.checkExlude)
        network.checkExlude();
    if (network.renewChain)
        network.renewChain();

    int counted = 0;
    for (const RelayDescriptor &descriptor : qAsConst(accepted)) {
        addRelay(descriptor, false);
        servers = ++counted;
        emit progressChanged(++progress);
        emit headersChanged(byName.size(), counted);
        QCoreApplication::processEvents();
        if (superseded() || !torRunning())
            return false;
    }
    emit progressChanged(maximum);
    return true;
}

bool CountryListBuilder::addRelay(const RelayDescriptor &descriptor, bool filter)
{
    if (filter && !passesFilter(descriptor))
        return false;
    const QByteArray ip = descriptor.address().toString().toLocal8Bit();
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
    if (!ids.isEmpty()) {
        const bool microdescriptors = tc->useMicrodescriptors();
        for (const QString &id : ids) {
            const RelayDescriptor descriptor = fetchDescriptor(id, microdescriptors);
            if (!descriptor.fingerprint().isEmpty() || !descriptor.name().isEmpty())
                addRelay(descriptor, true);
        }
    }
    if (established && network.checkExlude)
        network.checkExlude();
}
