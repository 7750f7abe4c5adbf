// SPDX-License-Identifier: GPL-3.0-or-later
#include "appconfig.h"

#include "common/runtimelog.h"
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
    if (QFile::copy(defaultRules, rules)) {
        // The copy keeps the shipped file's read-only mode; the user edits this one.
        QFile::setPermissions(rules, QFile::permissions(rules) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
        return true;
    }
    RuntimeLog(QStringLiteral("Generate rules.txt failed."));
    return false;
}

bool AppConfig::loadAppSettings()
{
    makeParentFolder(appSettingsPath());
    return appSettings.load(appSettingsPath());
}
