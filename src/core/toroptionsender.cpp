// SPDX-License-Identifier: GPL-3.0-or-later
#include "toroptionsender.h"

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

bool TorOptionSender::apply(TorControl *tor, VarStore &settings, const QStringList &slowRelays, bool openNetwork,
                            QString *errmsg)
{
    if (!tor)
        return false;
    VarStore options;
    TorOptionCollector::collect(settings, options, slowRelays);
    if (openNetwork)
        options.entry(QStringLiteral("DisableNetwork")) = QStringLiteral("0");
    QString error;
    if (send(tor, options, &error))
        return true;
    if (errmsg)
        *errmsg = error;
    VarStore exitOnly;
    TorOptionCollector::collectExitCountries(settings, exitOnly, slowRelays);
    send(tor, exitOnly, nullptr);
    return false;
}
