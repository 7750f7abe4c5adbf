// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHostAddress>
#include <QString>

// One lookup result; an empty country means "not found".
struct GeoIpLocation
{
    QHostAddress address;
    float latitude = 0;
    float longitude = 0;
    QString city;
    QString region;
    QString country;
    QString countryCode;

    bool isEmpty() const { return country.isEmpty(); }
};
