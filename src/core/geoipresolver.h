// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "geoipdatabase.h"
#include "geoiplocation.h"

#include <QHash>
#include <QObject>
#include <QString>

// Maps relay addresses to countries through the local database.
class GeoIpResolver : public QObject
{
    Q_OBJECT

public:
    explicit GeoIpResolver(QObject *parent = nullptr);

    bool openDatabase(const QString &path);
    void setUseLocalDatabase(bool use);
    bool usesLocalDatabase() const { return useLocalDatabase; }
    GeoIpLocation locate(const char *ip) const;
    // The country name and code locate() gives, without the rest of the
    // location: what the country list reads, once per relay.
    bool locateCountry(const QHostAddress &address, QString *country, QString *code) const;
    bool locateCountry(quint32 ipv4, QString *country, QString *code) const;

    // "apps/GeoIP.dat" (in the working folder, the program folder at run
    // time) when it is there, else the system's legacy country database.
    static QString defaultDatabasePath();

    // Changes whenever lookups may give other answers than before (another
    // database, local lookups switched).
    quint64 revision() const { return changes; }

private:
    GeoIpDatabase database;
    bool useLocalDatabase = false;
    quint64 changes = 1;
    struct Country
    {
        QString code;
        QString name;
    };
    // Codes and their names as CountryInfo gives them, by the code's
    // characters packed into a number: no text is made per lookup.
    mutable QHash<quint32, Country> countries;
};
