// SPDX-License-Identifier: GPL-3.0-or-later
#include "countryinfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QTextStream>

namespace {

struct NameEntry
{
    const char *code;
    const char *name;
};

// Names with a trailing blank keep it: the country list shows them as they stand.
const NameEntry countryNames[] = {
    {"ad", QT_TRANSLATE_NOOP("CountryInfo", "Andorra")},
    {"ae", QT_TRANSLATE_NOOP("CountryInfo", "United Arab Emirates")},
    {"af", QT_TRANSLATE_NOOP("CountryInfo", "Afghanistan")},
    {"ag", QT_TRANSLATE_NOOP("CountryInfo", "Antigua & Barbuda")},
    {"al", QT_TRANSLATE_NOOP("CountryInfo", "Albania ")},
    {"am", QT_TRANSLATE_NOOP("CountryInfo", "Armenia")},
    {"ao", QT_TRANSLATE_NOOP("CountryInfo", "Angola")},
    {"ar", QT_TRANSLATE_NOOP("CountryInfo", "Argentina")},
    {"at", QT_TRANSLATE_NOOP("CountryInfo", "Austria ")},
    {"au", QT_TRANSLATE_NOOP("CountryInfo", "Australia")},
    {"az", QT_TRANSLATE_NOOP("CountryInfo", "Azerbaijan")},
    {"ba", QT_TRANSLATE_NOOP("CountryInfo", "Bosnia & Herzegovina")},
    {"bb", QT_TRANSLATE_NOOP("CountryInfo", "Barbados")},
    {"bd", QT_TRANSLATE_NOOP("CountryInfo", "Bangladesh")},
    {"be", QT_TRANSLATE_NOOP("CountryInfo", "Belgium")},
    {"bf", QT_TRANSLATE_NOOP("CountryInfo", "Burkina Faso")},
    {"bg", QT_TRANSLATE_NOOP("CountryInfo", "Bulgaria")},
    {"bh", QT_TRANSLATE_NOOP("CountryInfo", "Bahrain ")},
    {"bi", QT_TRANSLATE_NOOP("CountryInfo", "Burundi")},
    {"bj", QT_TRANSLATE_NOOP("CountryInfo", "Benin ")},
    {"bn", QT_TRANSLATE_NOOP("CountryInfo", "Brunei Darussalam")},
    {"bo", QT_TRANSLATE_NOOP("CountryInfo", "Bolivia")},
    {"br", QT_TRANSLATE_NOOP("CountryInfo", "Brazil")},
    {"bs", QT_TRANSLATE_NOOP("CountryInfo", "Bahamas")},
    {"bt", QT_TRANSLATE_NOOP("CountryInfo", "Bhutan")},
    {"bw", QT_TRANSLATE_NOOP("CountryInfo", "Botswana")},
    {"by", QT_TRANSLATE_NOOP("CountryInfo", "Belarus")},
    {"bz", QT_TRANSLATE_NOOP("CountryInfo", "Belize")},
    {"ca", QT_TRANSLATE_NOOP("CountryInfo", "Canada")},
    {"cd", QT_TRANSLATE_NOOP("CountryInfo", "Congo, The Democratic Republic of the")},
    {"cf", QT_TRANSLATE_NOOP("CountryInfo", "Central African Republic")},
    {"cg", QT_TRANSLATE_NOOP("CountryInfo", "Congo")},
    {"ch", QT_TRANSLATE_NOOP("CountryInfo", "Switzerland")},
    {"ci", QT_TRANSLATE_NOOP("CountryInfo", "Cote d\u2019Ivoire")},
    {"cl", QT_TRANSLATE_NOOP("CountryInfo", "Chile")},
    {"cm", QT_TRANSLATE_NOOP("CountryInfo", "Cameroon")},
    {"cn", QT_TRANSLATE_NOOP("CountryInfo", "China")},
    {"co", QT_TRANSLATE_NOOP("CountryInfo", "Colombia")},
    {"cr", QT_TRANSLATE_NOOP("CountryInfo", "Costa Rica")},
    {"cu", QT_TRANSLATE_NOOP("CountryInfo", "Cuba")},
    {"cv", QT_TRANSLATE_NOOP("CountryInfo", "Cape Verde")},
    {"cy", QT_TRANSLATE_NOOP("CountryInfo", "Cyprus")},
    {"cz", QT_TRANSLATE_NOOP("CountryInfo", "Czech Republic")},
    {"de", QT_TRANSLATE_NOOP("CountryInfo", "Germany")},
    {"dj", QT_TRANSLATE_NOOP("CountryInfo", "Djibouti")},
    {"dk", QT_TRANSLATE_NOOP("CountryInfo", "Denmark")},
    {"dm", QT_TRANSLATE_NOOP("CountryInfo", "Dominica")},
    {"do", QT_TRANSLATE_NOOP("CountryInfo", "Dominican Republic")},
    {"dz", QT_TRANSLATE_NOOP("CountryInfo", "Algeria ")},
    {"ec", QT_TRANSLATE_NOOP("CountryInfo", "Ecuador")},
    {"ee", QT_TRANSLATE_NOOP("CountryInfo", "Estonia")},
    {"eg", QT_TRANSLATE_NOOP("CountryInfo", "Egypt")},
    {"eh", QT_TRANSLATE_NOOP("CountryInfo", "Western Sahara")},
    {"er", QT_TRANSLATE_NOOP("CountryInfo", "Eritrea")},
    {"es", QT_TRANSLATE_NOOP("CountryInfo", "Spain")},
    {"et", QT_TRANSLATE_NOOP("CountryInfo", "Ethiopia ")},
    {"fi", QT_TRANSLATE_NOOP("CountryInfo", "Finland ")},
    {"fj", QT_TRANSLATE_NOOP("CountryInfo", "Fiji ")},
    {"fm", QT_TRANSLATE_NOOP("CountryInfo", "Micronesia")},
    {"fr", QT_TRANSLATE_NOOP("CountryInfo", "France")},
    {"ga", QT_TRANSLATE_NOOP("CountryInfo", "Gabon")},
    {"gb", QT_TRANSLATE_NOOP("CountryInfo", "United Kingdom")},
    {"gd", QT_TRANSLATE_NOOP("CountryInfo", "Grenada")},
    {"ge", QT_TRANSLATE_NOOP("CountryInfo", "Georgia")},
    {"gh", QT_TRANSLATE_NOOP("CountryInfo", "Ghana")},
    {"gm", QT_TRANSLATE_NOOP("CountryInfo", "Gambia")},
    {"gn", QT_TRANSLATE_NOOP("CountryInfo", "Guinea")},
    {"gq", QT_TRANSLATE_NOOP("CountryInfo", "Equatorial Guinea")},
    {"gr", QT_TRANSLATE_NOOP("CountryInfo", "Greece ")},
    {"gt", QT_TRANSLATE_NOOP("CountryInfo", "Guatemala")},
    {"gu", QT_TRANSLATE_NOOP("CountryInfo", "Guam ")},
    {"gw", QT_TRANSLATE_NOOP("CountryInfo", "Guinea-Bissau")},
    {"gy", QT_TRANSLATE_NOOP("CountryInfo", "Guyana")},
    {"hk", QT_TRANSLATE_NOOP("CountryInfo", "Hong Kong")},
    {"hn", QT_TRANSLATE_NOOP("CountryInfo", "Honduras")},
    {"hr", QT_TRANSLATE_NOOP("CountryInfo", "Croatia")},
    {"ht", QT_TRANSLATE_NOOP("CountryInfo", "Haiti")},
    {"hu", QT_TRANSLATE_NOOP("CountryInfo", "Hungary ")},
    {"id", QT_TRANSLATE_NOOP("CountryInfo", "Indonesia ")},
    {"ie", QT_TRANSLATE_NOOP("CountryInfo", "Ireland ")},
    {"il", QT_TRANSLATE_NOOP("CountryInfo", "Israel")},
    {"in", QT_TRANSLATE_NOOP("CountryInfo", "India ")},
    {"iq", QT_TRANSLATE_NOOP("CountryInfo", "Iraq ")},
    {"ir", QT_TRANSLATE_NOOP("CountryInfo", "Iran ")},
    {"is", QT_TRANSLATE_NOOP("CountryInfo", "Iceland ")},
    {"it", QT_TRANSLATE_NOOP("CountryInfo", "Italy")},
    {"jm", QT_TRANSLATE_NOOP("CountryInfo", "Jamaica")},
    {"jo", QT_TRANSLATE_NOOP("CountryInfo", "Jordan")},
    {"jp", QT_TRANSLATE_NOOP("CountryInfo", "Japan")},
    {"ke", QT_TRANSLATE_NOOP("CountryInfo", "Kenya")},
    {"kg", QT_TRANSLATE_NOOP("CountryInfo", "Kyrgyzstan")},
    {"kh", QT_TRANSLATE_NOOP("CountryInfo", "Cambodia")},
    {"ki", QT_TRANSLATE_NOOP("CountryInfo", "Kiribati")},
    {"km", QT_TRANSLATE_NOOP("CountryInfo", "Comoros")},
    {"kn", QT_TRANSLATE_NOOP("CountryInfo", "Saint Kitts & Nevis")},
    {"kp", QT_TRANSLATE_NOOP("CountryInfo", "Korea, North ")},
    {"kr", QT_TRANSLATE_NOOP("CountryInfo", "Korea, South ")},
    {"kw", QT_TRANSLATE_NOOP("CountryInfo", "Kuwait")},
    {"kz", QT_TRANSLATE_NOOP("CountryInfo", "Kazakhstan")},
    {"la", QT_TRANSLATE_NOOP("CountryInfo", "Laos")},
    {"lb", QT_TRANSLATE_NOOP("CountryInfo", "Lebanon")},
    {"lc", QT_TRANSLATE_NOOP("CountryInfo", "Saint Lucia")},
    {"li", QT_TRANSLATE_NOOP("CountryInfo", "Liechtenstein")},
    {"lk", QT_TRANSLATE_NOOP("CountryInfo", "Sri Lanka")},
    {"lr", QT_TRANSLATE_NOOP("CountryInfo", "Liberia")},
    {"ls", QT_TRANSLATE_NOOP("CountryInfo", "Lesotho")},
    {"lt", QT_TRANSLATE_NOOP("CountryInfo", "Lithuania")},
    {"lu", QT_TRANSLATE_NOOP("CountryInfo", "Luxembourg")},
    {"lv", QT_TRANSLATE_NOOP("CountryInfo", "Latvia")},
    {"ly", QT_TRANSLATE_NOOP("CountryInfo", "Libya ")},
    {"ma", QT_TRANSLATE_NOOP("CountryInfo", "Morocco")},
    {"mc", QT_TRANSLATE_NOOP("CountryInfo", "Monaco")},
    {"md", QT_TRANSLATE_NOOP("CountryInfo", "Moldova")},
    {"me", QT_TRANSLATE_NOOP("CountryInfo", "Montenegro")},
    {"mg", QT_TRANSLATE_NOOP("CountryInfo", "Madagascar")},
    {"mh", QT_TRANSLATE_NOOP("CountryInfo", "Marshall Islands")},
    {"mk", QT_TRANSLATE_NOOP("CountryInfo", "Macedonia")},
    {"ml", QT_TRANSLATE_NOOP("CountryInfo", "Mali")},
    {"mm", QT_TRANSLATE_NOOP("CountryInfo", "Myanmar ")},
    {"mn", QT_TRANSLATE_NOOP("CountryInfo", "Mongolia")},
    {"mr", QT_TRANSLATE_NOOP("CountryInfo", "Mauritania")},
    {"mt", QT_TRANSLATE_NOOP("CountryInfo", "Malta")},
    {"mu", QT_TRANSLATE_NOOP("CountryInfo", "Mauritius")},
    {"mv", QT_TRANSLATE_NOOP("CountryInfo", "Maldives ")},
    {"mw", QT_TRANSLATE_NOOP("CountryInfo", "Malawi")},
    {"mx", QT_TRANSLATE_NOOP("CountryInfo", "Mexico ")},
    {"my", QT_TRANSLATE_NOOP("CountryInfo", "Malaysia")},
    {"mz", QT_TRANSLATE_NOOP("CountryInfo", "Mozambique")},
    {"na", QT_TRANSLATE_NOOP("CountryInfo", "Namibia")},
    {"ne", QT_TRANSLATE_NOOP("CountryInfo", "Niger")},
    {"ng", QT_TRANSLATE_NOOP("CountryInfo", "Nigeria")},
    {"ni", QT_TRANSLATE_NOOP("CountryInfo", "Nicaragua")},
    {"nl", QT_TRANSLATE_NOOP("CountryInfo", "Netherlands")},
    {"no", QT_TRANSLATE_NOOP("CountryInfo", "Norway")},
    {"np", QT_TRANSLATE_NOOP("CountryInfo", "Nepal")},
    {"nr", QT_TRANSLATE_NOOP("CountryInfo", "Nauru")},
    {"nz", QT_TRANSLATE_NOOP("CountryInfo", "New Zealand")},
    {"om", QT_TRANSLATE_NOOP("CountryInfo", "Oman")},
    {"pa", QT_TRANSLATE_NOOP("CountryInfo", "Panama")},
    {"pe", QT_TRANSLATE_NOOP("CountryInfo", "Peru")},
    {"pg", QT_TRANSLATE_NOOP("CountryInfo", "Papua New Guinea")},
    {"ph", QT_TRANSLATE_NOOP("CountryInfo", "Philippines")},
    {"pk", QT_TRANSLATE_NOOP("CountryInfo", "Pakistan")},
    {"pl", QT_TRANSLATE_NOOP("CountryInfo", "Poland")},
    {"ps", QT_TRANSLATE_NOOP("CountryInfo", "Palestine")},
    {"pt", QT_TRANSLATE_NOOP("CountryInfo", "Portugal")},
    {"pw", QT_TRANSLATE_NOOP("CountryInfo", "Palau")},
    {"py", QT_TRANSLATE_NOOP("CountryInfo", "Paraguay")},
    {"qa", QT_TRANSLATE_NOOP("CountryInfo", "Qatar")},
    {"ro", QT_TRANSLATE_NOOP("CountryInfo", "Romania")},
    {"rs", QT_TRANSLATE_NOOP("CountryInfo", "Serbia")},
    {"ru", QT_TRANSLATE_NOOP("CountryInfo", "Russia")},
    {"rw", QT_TRANSLATE_NOOP("CountryInfo", "Rwanda")},
    {"sa", QT_TRANSLATE_NOOP("CountryInfo", "Saudi Arabia")},
    {"sb", QT_TRANSLATE_NOOP("CountryInfo", "Solomon Islands")},
    {"sc", QT_TRANSLATE_NOOP("CountryInfo", "Seychelles")},
    {"sd", QT_TRANSLATE_NOOP("CountryInfo", "Sudan")},
    {"se", QT_TRANSLATE_NOOP("CountryInfo", "Sweden")},
    {"sg", QT_TRANSLATE_NOOP("CountryInfo", "Singapore")},
    {"si", QT_TRANSLATE_NOOP("CountryInfo", "Slovenia")},
    {"sk", QT_TRANSLATE_NOOP("CountryInfo", "Slovakia")},
    {"sl", QT_TRANSLATE_NOOP("CountryInfo", "Sierra Leone")},
    {"sm", QT_TRANSLATE_NOOP("CountryInfo", "San Marino")},
    {"sn", QT_TRANSLATE_NOOP("CountryInfo", "Senegal")},
    {"so", QT_TRANSLATE_NOOP("CountryInfo", "Somalia")},
    {"sr", QT_TRANSLATE_NOOP("CountryInfo", "Suriname")},
    {"st", QT_TRANSLATE_NOOP("CountryInfo", "Sao Tome & Principe")},
    {"sv", QT_TRANSLATE_NOOP("CountryInfo", "El Salvador")},
    {"sy", QT_TRANSLATE_NOOP("CountryInfo", "Syria")},
    {"sz", QT_TRANSLATE_NOOP("CountryInfo", "Swaziland")},
    {"td", QT_TRANSLATE_NOOP("CountryInfo", "Chad")},
    {"tg", QT_TRANSLATE_NOOP("CountryInfo", "Togo")},
    {"th", QT_TRANSLATE_NOOP("CountryInfo", "Thailand")},
    {"tj", QT_TRANSLATE_NOOP("CountryInfo", "Tajikistan")},
    {"tl", QT_TRANSLATE_NOOP("CountryInfo", "Timor-Leste (East Timor)")},
    {"tm", QT_TRANSLATE_NOOP("CountryInfo", "Turkmenistan")},
    {"tn", QT_TRANSLATE_NOOP("CountryInfo", "Tunisia")},
    {"to", QT_TRANSLATE_NOOP("CountryInfo", "Tonga")},
    {"tr", QT_TRANSLATE_NOOP("CountryInfo", "Turkey")},
    {"tt", QT_TRANSLATE_NOOP("CountryInfo", "Trinidad & Tobago")},
    {"tv", QT_TRANSLATE_NOOP("CountryInfo", "Tuvalu")},
    {"tw", QT_TRANSLATE_NOOP("CountryInfo", "Taiwan ")},
    {"tz", QT_TRANSLATE_NOOP("CountryInfo", "Tanzania")},
    {"ua", QT_TRANSLATE_NOOP("CountryInfo", "Ukraine")},
    {"ug", QT_TRANSLATE_NOOP("CountryInfo", "Uganda")},
    {"us", QT_TRANSLATE_NOOP("CountryInfo", "United States")},
    {"uy", QT_TRANSLATE_NOOP("CountryInfo", "Uruguay")},
    {"uz", QT_TRANSLATE_NOOP("CountryInfo", "Uzbekistan")},
    {"va", QT_TRANSLATE_NOOP("CountryInfo", "Vatican")},
    {"vc", QT_TRANSLATE_NOOP("CountryInfo", "Saint Vincent & the Grenadines")},
    {"ve", QT_TRANSLATE_NOOP("CountryInfo", "Venezuela")},
    {"vn", QT_TRANSLATE_NOOP("CountryInfo", "Vietnam")},
    {"vu", QT_TRANSLATE_NOOP("CountryInfo", "Vanuatu")},
    {"ws", QT_TRANSLATE_NOOP("CountryInfo", "Samoa")},
    {"ye", QT_TRANSLATE_NOOP("CountryInfo", "Yemen")},
    {"za", QT_TRANSLATE_NOOP("CountryInfo", "South Africa")},
    {"zm", QT_TRANSLATE_NOOP("CountryInfo", "Zambia")},
    {"zr", QT_TRANSLATE_NOOP("CountryInfo", "Zaire")},
    {"zw", QT_TRANSLATE_NOOP("CountryInfo", "Zimbabwe")},
};

const QHash<QString, const char *> &nameTable()
{
    static const QHash<QString, const char *> table = [] {
        QHash<QString, const char *> t;
        for (const NameEntry &e : countryNames)
            t.insert(QString::fromLatin1(e.code), e.name);
        return t;
    }();
    return table;
}

QHash<QString, QPair<float, float>> &coordinateTable()
{
    static QHash<QString, QPair<float, float>> table;
    return table;
}

bool loadCoordinates()
{
    QFile file(QStringLiteral(":/geoip/country-coordinates.csv"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    QHash<QString, QPair<float, float>> &table = coordinateTable();
    while (!in.atEnd()) {
        const QStringList pieces = in.readLine().trimmed().split(QLatin1Char(','));
        if (pieces.size() < 3)
            continue;
        bool latOk = false, lonOk = false;
        const float lat = pieces.at(1).toFloat(&latOk);
        const float lon = pieces.at(2).toFloat(&lonOk);
        if (latOk && lonOk)
            table.insert(pieces.at(0), qMakePair(lat, lon));
    }
    return true;
}

} // namespace

QString CountryInfo::lookupName(const QString &code)
{
    const char *name = nameTable().value(code.toLower(), nullptr);
    if (!name)
        return QString();
    return QCoreApplication::translate("CountryInfo", name);
}

QPair<float, float> CountryInfo::lookupCoordinates(const QString &code)
{
    const QPair<float, float> notFound(-180.0f, -180.0f);
    if (coordinateTable().isEmpty() && !loadCoordinates())
        return notFound;
    return coordinateTable().value(code.toLower(), notFound);
}

QStringList CountryInfo::codes()
{
    QStringList list;
    for (const NameEntry &e : countryNames)
        list << QString::fromLatin1(e.code);
    return list;
}
