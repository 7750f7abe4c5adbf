// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPair>
#include <QString>

// The built-in table from two-letter country code to English name, and the
// optional table of country coordinates.
class CountryInfo : public QObject
{
    Q_OBJECT

public:
    // Empty for a code that is not in the table.
    static QString lookupName(const QString &code);
    // (-180, -180) when the coordinates are not known.
    static QPair<float, float> lookupCoordinates(const QString &code);
    // The lower-case codes of the name table, in code order.
    static QStringList codes();

private:
    CountryInfo() = default;
};
