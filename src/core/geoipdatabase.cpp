// SPDX-License-Identifier: GPL-3.0-or-later
#include "geoipdatabase.h"

#include <GeoIP.h>
#include <GeoIPCity.h>

#include <QFile>

GeoIpDatabase::GeoIpDatabase(QObject *parent) : QObject(parent) {}

GeoIpDatabase::~GeoIpDatabase()
{
    close();
}

bool GeoIpDatabase::open(const QString &path)
{
    close();
    // libGeoIP prints to stderr for a missing file; skip the call then.
    if (path.isEmpty() || !QFile::exists(path))
        return false;
    // Mapped, not read with a system call per lookup: the country list looks
    // up every relay of the network in one go.
    db = GeoIP_open(QFile::encodeName(path).constData(), GEOIP_MMAP_CACHE);
    if (!db)
        return false;
    GeoIP_set_charset(db, GEOIP_CHARSET_UTF8);
    return true;
}

void GeoIpDatabase::close()
{
    if (db) {
        GeoIP_delete(db);
        db = nullptr;
    }
}

GeoIpDatabase::DatabaseType GeoIpDatabase::kindOfEdition(int edition)
{
    switch (edition) {
    case GEOIP_COUNTRY_EDITION:
    case GEOIP_COUNTRY_EDITION_V6:
        return Country;
    case GEOIP_CITY_EDITION_REV1:
    case GEOIP_CITY_EDITION_REV0:
        return City;
    case GEOIP_REGION_EDITION_REV1:
    case GEOIP_REGION_EDITION_REV0:
        return Region;
    case GEOIP_ORG_EDITION:
        return Organization;
    case GEOIP_ISP_EDITION:
        return Isp;
    case GEOIP_PROXY_EDITION:
        return Proxy;
    case GEOIP_ASNUM_EDITION:
        return AsNumber;
    case GEOIP_NETSPEED_EDITION:
        return NetSpeed;
    case GEOIP_DOMAIN_EDITION:
        return Domain;
    default:
        return Unrecognized;
    }
}

GeoIpDatabase::DatabaseType GeoIpDatabase::kind() const
{
    if (!db)
        return Unrecognized;
    return kindOfEdition(GeoIP_database_edition(db));
}

QString GeoIpDatabase::countryCodeOf(const char *ip) const
{
    if (!db || !ip || !*ip)
        return QString();
    const char *code = GeoIP_country_code_by_addr(db, ip);
    return code ? QString::fromUtf8(code) : QString();
}

QString GeoIpDatabase::countryCodeOf(quint32 ipv4) const
{
    const char *code = countryCodeTextOf(ipv4);
    return code ? QString::fromUtf8(code) : QString();
}

const char *GeoIpDatabase::countryCodeTextOf(quint32 ipv4) const
{
    return db ? GeoIP_country_code_by_ipnum(db, ipv4) : nullptr;
}

GeoIpLocation GeoIpDatabase::locationOf(const char *ip) const
{
    GeoIpLocation location;
    if (!db || !ip || !*ip)
        return location;
    QHostAddress address(QString::fromLatin1(ip));
    GeoIPRecord *record = address.protocol() == QAbstractSocket::IPv6Protocol ? GeoIP_record_by_addr_v6(db, ip)
                                                                              : GeoIP_record_by_addr(db, ip);
    if (!record)
        return location;
    location.countryCode = QString::fromUtf8(record->country_code);
    location.country = QString::fromUtf8(record->country_name);
    location.city = QString::fromUtf8(record->city);
    const char *region = GeoIP_region_name_by_code(record->country_code, record->region);
    location.region = region ? QString::fromUtf8(region) : QString();
    location.latitude = record->latitude;
    location.longitude = record->longitude;
    location.address = address;
    GeoIPRecord_delete(record);
    return location;
}
