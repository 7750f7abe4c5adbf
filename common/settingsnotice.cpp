// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/settingsnotice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString SettingsNotice::take(const QString &path, const FileWriteResult &result)
{
    if (result.ok()) {
        m_told.clear();
        return QString();
    }
    const QString kind = result.folderReadOnly() ? QStringLiteral("folder") : QString::number(result.error);
    if (m_told.contains(kind))
        return QString();
    m_told.insert(kind);
    return message(path, result);
}

QString SettingsNotice::message(const QString &path, const FileWriteResult &result)
{
    if (result.ok())
        return QString();
    const QString native = QDir::toNativeSeparators(path);
    if (result.folderReadOnly())
        return QCoreApplication::translate("SettingsNotice",
                                           "Settings could not be saved: the folder %1 is read-only (%2).\n"
                                           "The file there is unchanged; the changes apply until the program ends.")
            .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath()), result.errorText());
    return QCoreApplication::translate("SettingsNotice", "Settings could not be saved: %1.\nThe previous file %2 is "
                                                         "unchanged; the changes apply until the program ends.")
        .arg(result.errorText(), native);
}

SettingsNotice &SettingsNotice::instance()
{
    static SettingsNotice notice;
    return notice;
}
