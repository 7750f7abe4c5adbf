// SPDX-License-Identifier: GPL-3.0-or-later
#include "countryselection.h"

#include "countryinfo.h"

#include "common/varstore.h"

QString CountrySelection::selectionValue(const QStringList &codes)
{
    QStringList pieces;
    for (const QString &code : codes)
        pieces << QLatin1Char('{') + code + QLatin1Char('}');
    return pieces.join(QLatin1Char(','));
}

QList<CountrySelection::Entry> CountrySelection::entriesFromValue(const QString &value)
{
    QList<Entry> entries;
    for (const QString &piece : value.split(QLatin1Char(','))) {
        // Drop the braces.
        const QString code = piece.mid(1, piece.size() - 2);
        const QString name = CountryInfo::lookupName(code);
        if (!name.isEmpty())
            entries.append({name, code});
    }
    return entries;
}

bool CountrySelection::isUseMode(const VarStore &settings)
{
    return settings.value(StrictKey) != QLatin1String("0");
}

QString CountrySelection::storedValue(const VarStore &settings)
{
    return settings.value(isUseMode(settings) ? ExitKey : ExcludeKey);
}

void CountrySelection::store(VarStore &settings, bool useMode, const QString &value)
{
    settings.entry(StrictKey) = useMode ? QStringLiteral("1") : QStringLiteral("0");
    settings.entry(ExitKey) = useMode ? value : QString();
    settings.entry(ExcludeKey) = useMode ? QString() : value;
}

QString CountrySelection::excludeNodesValue(const VarStore &settings, const QStringList &slowRelays)
{
    // Apply keeps ExcludeNodes empty in use mode, so this is the exclude-mode selection.
    QStringList parts;
    const QString countries = settings.value(ExcludeKey);
    if (!countries.isEmpty())
        parts << countries;
    parts << slowRelays;
    return parts.join(QLatin1Char(','));
}

void CountrySelection::collectExitOptions(VarStore &settings, VarStore &options, const QStringList &slowRelays)
{
    // tor knows the strictness flag as StrictNodes; the old name is skipped as obsolete.
    options.entry(QStringLiteral("StrictNodes")) = settings.entry(StrictKey);
    options.entry(ExitKey) = settings.entry(ExitKey);
    settings.entry(ExcludeKey);
    options.entry(ExcludeKey) = excludeNodesValue(settings, slowRelays);
}
