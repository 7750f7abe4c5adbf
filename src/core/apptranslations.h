// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

class QCoreApplication;

// The user-visible texts in the user's language: the program's own
// translation from the program folder's translations/ and Qt's own from Qt's
// translation folder. A language without a translation keeps the English
// texts.
class AppTranslations
{
public:
    // Installs the translators found for locale into app; the files loaded,
    // the program's first.
    static QStringList install(QCoreApplication *app, const QString &programFolder,
                               const QLocale &locale = QLocale::system());
    // Where the program's own translations live under programFolder.
    static QString folder(const QString &programFolder);
};
