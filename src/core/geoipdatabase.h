// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "geoiplocation.h"

#include <QObject>
#include <QString>

typedef struct GeoIPTag GeoIP;

// One open libGeoIP database, or none.
class GeoIpDatabase : public QObject
{
    Q_OBJECT

public:
    enum DatabaseType
    {
        Unrecognized = 0,
        Country = 1,
        City = 2,
        Region = 3,
        Organization = 4,
        Isp = 5,
        Proxy = 6,
        AsNumber = 7,
        NetSpeed = 8,
        Domain = 9,
    };

    explicit GeoIpDatabase(QObject *parent = nullptr);
    ~GeoIpDatabase() override;

    bool open(const QString &path);
    void close();
    bool isOpen() const { return db != nullptr; }
    DatabaseType kind() const;

    QString countryCodeOf(const char *ip) const;
    // The same for an IPv4 address as a number, without reading it from text.
    QString countryCodeOf(quint32 ipv4) const;
    // The library's own text of that code, null when there is none.
    const char *countryCodeTextOf(quint32 ipv4) const;
    GeoIpLocation locationOf(const char *ip) const;

    static DatabaseType kindOfEdition(int edition);

private:
    GeoIP *db = nullptr;
};
