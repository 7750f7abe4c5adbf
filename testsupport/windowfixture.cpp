// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowfixture.h"

#include "appconfig.h"
#include "common/utils.h"

#include <QApplication>
#include <QDir>
#include <QFile>

bool prepareWindowTest(const QString &dataRoot, const QByteArray &rules, bool debugMode)
{
    if (!QDir::setCurrent(QStringLiteral(CORVANE_PROGRAM_DIR)))
        return false;
    qApp->setStyleSheet(readTextFile(QStringLiteral("data/common.qss")));
    AppConfig::fillDefaults();
    AppConfig::dataFolder = dataRoot + QStringLiteral("/data");
    AppConfig::debugMode = debugMode;
    if (!QDir().mkpath(AppConfig::dataFolder + QStringLiteral("/config")))
        return false;
    QFile file(AppConfig::rulesFilePath());
    if (!file.open(QIODevice::WriteOnly) || file.write(rules) != rules.size())
        return false;
    file.close();
    AppConfig::appSettings.load(AppConfig::dataFolder + QStringLiteral("/appconfig.xml"));
    return true;
}
