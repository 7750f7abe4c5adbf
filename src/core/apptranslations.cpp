// SPDX-License-Identifier: GPL-3.0-or-later
#include "apptranslations.h"

#include "common/qtcompat.h"

#include <QCoreApplication>
#include <QTranslator>

namespace {

// Loads name_<language>.qm from folder for locale into a translator owned by
// app; the file's path, or empty when there is none for that language.
QString load(QCoreApplication *app, const QLocale &locale, const QString &name, const QString &folder)
{
    auto *translator = new QTranslator(app);
    if (!translator->load(locale, name, QStringLiteral("_"), folder)) {
        delete translator;
        return QString();
    }
    app->installTranslator(translator);
    return translator->filePath();
}

} // namespace

QString AppTranslations::folder(const QString &programFolder)
{
    return programFolder + QStringLiteral("/translations");
}

QStringList AppTranslations::install(QCoreApplication *app, const QString &programFolder, const QLocale &locale)
{
    QStringList loaded;
    // English is the language of the sources: nothing to load.
    if (locale.language() == QLocale::English || locale.language() == QLocale::C)
        return loaded;
    const QString own = load(app, locale, QStringLiteral("corvane"), folder(programFolder));
    if (!own.isEmpty())
        loaded << own;
    const QString qt = load(app, locale, QStringLiteral("qtbase"), qtcompat::qtTranslationsPath());
    if (!qt.isEmpty())
        loaded << qt;
    return loaded;
}
