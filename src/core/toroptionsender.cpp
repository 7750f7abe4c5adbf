// SPDX-License-Identifier: GPL-3.0-or-later
#include "toroptionsender.h"

#include "toroptioncollector.h"

#include "common/varstore.h"
#include "torcontrol/torcontrol.h"

namespace {

bool send(TorControl *tor, const VarStore &options, QString *errmsg)
{
    QMultiHash<QString, QString> conf;
    const QHash<QString, QString> collected = options.toHash();
    for (auto it = collected.cbegin(); it != collected.cend(); ++it)
        conf.insert(it.key(), it.value());
    return tor->setConf(conf, errmsg);
}

} // namespace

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
