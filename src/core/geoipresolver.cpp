// SPDX-License-Identifier: GPL-3.0-or-later
#include "geoipresolver.h"

#include "countryinfo.h"

#include <QFileInfo>

#include <cstring>

GeoIpResolver::GeoIpResolver(QObject *parent) : QObject(parent) {}

bool GeoIpResolver::openDatabase(const QString &path)
{
    ++changes;
    countries.clear();
    return database.open(path);
}

void GeoIpResolver::setUseLocalDatabase(bool use)
{
    if (use != useLocalDatabase)
        ++changes;
    useLocalDatabase = use;
}

GeoIpLocation GeoIpResolver::locate(const char *ip) const
{
    if (!useLocalDatabase)
        return GeoIpLocation();
    if (database.kind() == GeoIpDatabase::City)
        return database.locationOf(ip);
    const QString code = database.countryCodeOf(ip);
    if (code.isEmpty())
        return GeoIpLocation();
    GeoIpLocation location;
    location.address = QHostAddress(QString::fromLatin1(ip));
    const QPair<float, float> coordinates = CountryInfo::lookupCoordinates(code);
    location.latitude = coordinates.first;
    location.longitude = coordinates.second;
    location.country = CountryInfo::lookupName(code);
    location.countryCode = code;
    return location;
}

bool GeoIpResolver::locateCountry(const QHostAddress &address, QString *country, QString *code) const
{
    if (useLocalDatabase && database.kind() != GeoIpDatabase::City &&
        address.protocol() == QAbstractSocket::IPv4Protocol)
        return locateCountry(address.toIPv4Address(), country, code);
    const QByteArray ip = address.toString().toLocal8Bit();
    const GeoIpLocation location = locate(ip.constData());
    *country = location.country;
    *code = location.countryCode;
    return !country->isEmpty();
}

bool GeoIpResolver::locateCountry(quint32 ipv4, QString *country, QString *code) const
{
    if (!useLocalDatabase || database.kind() == GeoIpDatabase::City)
        return locateCountry(QHostAddress(ipv4), country, code);
    const char *text = database.countryCodeTextOf(ipv4);
    const size_t length = text ? std::strlen(text) : 0;
    if (length == 0 || length > 3) {
        // Not found, or a code longer than the table's keys take.
        *code = length ? QString::fromUtf8(text) : QString();
        *country = length ? CountryInfo::lookupName(*code) : QString();
        return !country->isEmpty();
    }
    quint32 key = 0;
    for (size_t i = 0; i < length; ++i)
        key = (key << 8) | uchar(text[i]);
    auto it = countries.constFind(key);
    if (it == countries.cend()) {
        const QString found = QString::fromUtf8(text);
        it = countries.insert(key, Country{found, CountryInfo::lookupName(found)});
    }
    *code = it->code;
    *country = it->name;
    return !country->isEmpty();
}

QString GeoIpResolver::defaultDatabasePath()
{
    // Relative to the working folder, which start-up makes the program folder.
    const QString shipped = QStringLiteral("apps/GeoIP.dat");
    if (QFileInfo::exists(shipped))
        return shipped;
    return QStringLiteral("/usr/share/GeoIP/GeoIP.dat");
}
