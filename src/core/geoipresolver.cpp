// SPDX-License-Identifier: GPL-3.0-or-later
#include "geoipresolver.h"

#include "countryinfo.h"

#include <QFileInfo>

GeoIpResolver::GeoIpResolver(QObject *parent) : QObject(parent) {}

bool GeoIpResolver::openDatabase(const QString &path)
{
    return database.open(path);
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
    if (!useLocalDatabase || database.kind() == GeoIpDatabase::City ||
        address.protocol() != QAbstractSocket::IPv4Protocol) {
        const QByteArray ip = address.toString().toLocal8Bit();
        const GeoIpLocation location = locate(ip.constData());
        *country = location.country;
        *code = location.countryCode;
        return !country->isEmpty();
    }
    *code = database.countryCodeOf(address.toIPv4Address());
    if (code->isEmpty()) {
        country->clear();
        return false;
    }
    auto name = names.constFind(*code);
    if (name == names.cend())
        name = names.insert(*code, CountryInfo::lookupName(*code));
    *country = *name;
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
