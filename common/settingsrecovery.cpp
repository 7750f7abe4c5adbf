// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/settingsrecovery.h"

#include "common/varstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString SettingsRecovery::setAsideName(const QString &path, const QDateTime &now)
{
    const QString base = path + QStringLiteral(".damaged-") + now.toString(QStringLiteral("yyyy-MM-dd-hhmmss"));
    QString name = base;
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

SettingsRecovery::Outcome SettingsRecovery::load(VarStore &store, const QString &path, const QDateTime &now)
{
    Outcome outcome;
    if (store.load(path) || !QFileInfo(path).isFile())
        return outcome;
    outcome.damaged = true;
    outcome.reason = store.readError();

    QFile file(path);
    const VarStore::ReadResult partial = VarStore::read(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    file.close();
    const QString aside = setAsideName(path, now);
    if (QFile::rename(path, aside))
        outcome.setAsidePath = aside;

    VarStore backup;
    QMap<QString, QString> entries;
    if (backup.load(path + QStringLiteral(".bak"))) {
        entries = backup.entries();
        outcome.fromBackup = true;
    }
    for (auto it = partial.entries.cbegin(); it != partial.entries.cend(); ++it)
        entries.insert(it.key(), it.value());
    outcome.keptFromDamaged = partial.entries.size();

    store.setPath(path);
    store.clear();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        store.entry(it.key()) = it.value();
    return outcome;
}

QString SettingsRecovery::message(const QString &path, const Outcome &outcome)
{
    if (!outcome.damaged)
        return QString();
    QString text;
    if (outcome.setAsidePath.isEmpty())
        text = QCoreApplication::translate("SettingsRecovery",
                                           "The settings file %1 cannot be read (%2) and could not be set aside.")
                   .arg(QDir::toNativeSeparators(path), outcome.reason);
    else
        text = QCoreApplication::translate("SettingsRecovery",
                                           "The settings file %1 cannot be read (%2). It was set aside as %3.")
                   .arg(QDir::toNativeSeparators(path), outcome.reason, QDir::toNativeSeparators(outcome.setAsidePath));
    if (outcome.fromBackup)
        text += QLatin1Char('\n') +
                QCoreApplication::translate("SettingsRecovery", "The last good copy %1 is used instead.")
                    .arg(QDir::toNativeSeparators(path + QStringLiteral(".bak")));
    if (outcome.keptFromDamaged > 0)
        text += QLatin1Char('\n') +
                QCoreApplication::translate("SettingsRecovery", "The settings it still holds whole are kept.");
    if (!outcome.fromBackup && outcome.keptFromDamaged == 0)
        text += QLatin1Char('\n') + QCoreApplication::translate("SettingsRecovery", "The defaults are used.");
    return text;
}
