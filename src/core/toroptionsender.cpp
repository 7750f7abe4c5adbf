#include "toroptionsender.h"

#include "bridgesettings.h"
#include "toroptioncollector.h"

#include "common/varstore.h"
#include "torcontrol/torcontrol.h"

bool TorOptionSender::send(TorControl *tor, const VarStore &options, QString *errmsg)
{
    QMultiHash<QString, QString> conf;
    const QHash<QString, QString> collected = options.toHash();
    for (auto it = collected.cbegin(); it != collected.cend(); ++it) {
        const QStringList lines = it.value().split(QLatin1Char('\n'));
        for (const QString &line : lines)
            conf.insert(it.key(), line);
    }
    return tor->setConf(conf, errmsg);
}

bool TorOptionSender::apply(TorControl *tor, VarStore &settings, const QStringList &slowRelays, QString *errmsg)
{
    if (!tor)
        return false;
    VarStore options;
    TorOptionCollector::collect(settings, options, slowRelays);
    QString error;
    if (send(tor, options, &error)) {
        // Started with its network off (see torLaunchArguments): only now that
        // the bridges are in may tor connect.
        if (BridgeSettings::holdsNetwork(settings))
            return tor->setConf(QStringLiteral("DisableNetwork"), QStringLiteral("0"), errmsg);
        return true;
    }
    if (errmsg)
        *errmsg = error;
    VarStore exitOnly;
    TorOptionCollector::collectExitCountries(settings, exitOnly, slowRelays);
    send(tor, exitOnly, nullptr);
    return false;
}
