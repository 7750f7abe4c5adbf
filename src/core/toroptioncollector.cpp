// SPDX-License-Identifier: GPL-3.0-or-later
#include "toroptioncollector.h"

#include "bridgesettings.h"
#include "common/varstore.h"
#include "countryselection.h"
#include "proxysettings.h"

void TorOptionCollector::collect(VarStore &settings, VarStore &options, const QStringList &slowRelays)
{
    collectExitCountries(settings, options, slowRelays);
    collectProxy(settings, options);
    collectBridges(settings, options);
}

void TorOptionCollector::collectExitCountries(VarStore &settings, VarStore &options, const QStringList &slowRelays)
{
    CountrySelection::collectExitOptions(settings, options, slowRelays);
}

void TorOptionCollector::collectProxy(VarStore &settings, VarStore &options)
{
    ProxySettings::collectOptions(settings, options);
}

void TorOptionCollector::collectBridges(VarStore &settings, VarStore &options)
{
    BridgeSettings::collectOptions(settings, options);
}
