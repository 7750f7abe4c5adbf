// SPDX-License-Identifier: GPL-3.0-or-later
#include "appconfig.h"

#include "common/platform/filereplace.h"
#include "common/runtimelog.h"
#include "common/settingsrecovery.h"
#include "common/utils.h"

#include <QFile>
#include <QFileInfo>

QString AppConfig::productTitle;
QString AppConfig::homeUrl;
QString AppConfig::helpUrl;
QString AppConfig::supportEmail;
QString AppConfig::companyName;
QString AppConfig::dataFolder;
bool AppConfig::debugMode = false;
VarStore AppConfig::vendorSettings;
VarStore AppConfig::appSettings;
QString AppConfig::settingsNotice;

void AppConfig::fillDefaults()
{
    homeUrl = QStringLiteral("https://www.corvane.example/");
    helpUrl = QStringLiteral("https://www.corvane.example/help/");
    companyName = QStringLiteral("Corvane Software Ltd");
    supportEmail = QStringLiteral("support@corvane.example");
    productTitle = QStringLiteral("Corvane Proxy Chain");
}

QString AppConfig::debugMarkerPath()
{
    return userBaseFolder() + QStringLiteral("/_yydebug.txt");
}

void AppConfig::computeFolders()
{
    dataFolder = userBaseFolder() + QStringLiteral("/data");
    debugMode = QFileInfo::exists(debugMarkerPath());
}

bool AppConfig::loadVendorSettings(const QString &path)
{
    if (!vendorSettings.load(path))
        return false;
    homeUrl = vendorSettings.value(QStringLiteral("homeurl"));
    helpUrl = vendorSettings.value(QStringLiteral("helpurl"));
    supportEmail = vendorSettings.value(QStringLiteral("email"));
    return true;
}

QString AppConfig::rulesFilePath()
{
    return dataFolder + QStringLiteral("/config/rules.txt");
}

QString AppConfig::appSettingsPath()
{
    return dataFolder + QStringLiteral("/appconfig.xml");
}

bool AppConfig::prepareRulesFile(const QString &defaultRules)
{
    const QString rules = rulesFilePath();
    makeParentFolder(rules);
    if (QFile::exists(rules))
        return true;
    // Whole or not at all (a full disk), and the user's own to edit.
    QFile shipped(defaultRules);
    if (shipped.open(QIODevice::ReadOnly)) {
        const QByteArray text = shipped.readAll();
        if (shipped.error() == QFileDevice::NoError && replaceFile(rules, text, ReplaceMode::CreateOnly, 0644).ok())
            return true;
    }
    RuntimeLog(QStringLiteral("Generate rules.txt failed."));
    return false;
}

bool AppConfig::loadAppSettings()
{
    makeParentFolder(appSettingsPath());
    const SettingsRecovery::Outcome outcome = SettingsRecovery::load(appSettings, appSettingsPath());
    settingsNotice = SettingsRecovery::message(appSettingsPath(), outcome);
    return !outcome.damaged && QFileInfo(appSettingsPath()).isFile();
}
