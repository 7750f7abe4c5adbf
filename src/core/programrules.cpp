// SPDX-License-Identifier: GPL-3.0-or-later
#include "programrules.h"

const QVector<ProgramRules::Browser> &ProgramRules::browsers()
{
    static const QVector<Browser> table = {
        {QStringLiteral("ieCheck"), QStringLiteral("Internet Explorer"), {QStringLiteral("iexplore.exe")}},
        // Beside the .exe names, the names the browsers run under here.
        {QStringLiteral("chromeCheck"),
         QStringLiteral("Google Chrome"),
         {QStringLiteral("chrome.exe"), QStringLiteral("google-chrome"), QStringLiteral("chrome"),
          QStringLiteral("chromium")}},
        {QStringLiteral("firefoxCheck"),
         QStringLiteral("Firefox"),
         {QStringLiteral("firefox.exe"), QStringLiteral("firefox-esr"), QStringLiteral("firefox")}},
        {QStringLiteral("safariCheck"),
         QStringLiteral("Safari"),
         {QStringLiteral("safari.exe"), QStringLiteral("WebKit2WebProcess.exe")}},
        {QStringLiteral("operaCheck"), QStringLiteral("Opera"), {QStringLiteral("opera.exe")}},
    };
    return table;
}

QStringList ProgramRules::namesFromText(const QString &text)
{
    QStringList names;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString name = line.trimmed();
        if (name.size() <= 1 || name.startsWith(QLatin1Char('#')))
            continue;
        names.append(name);
    }
    return names;
}

QString ProgramRules::textFromNames(const QStringList &names)
{
    QString text;
    for (const QString &name : names) {
        text += QLatin1Char('\n');
        text += name;
    }
    return text;
}

bool ProgramRules::containsName(const QStringList &names, const QString &name)
{
    return names.contains(name, Qt::CaseInsensitive);
}

// All of its .exe names check the box, and so does any of the names it runs
// under here: an unchecked box takes its names out of the list on OK, so a
// list holding only "firefox" must not leave it unchecked.
bool ProgramRules::hasBrowser(const QStringList &names, const Browser &browser)
{
    bool allExe = true;
    for (const QString &exe : browser.executables) {
        const bool held = containsName(names, exe);
        if (exe.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
            allExe = allExe && held;
        else if (held)
            return true;
    }
    return allExe;
}

QString ProgramRules::summaryForDisplay(const QString &summary)
{
    QString text;
    text.reserve(summary.size() * 2);
    for (const QChar c : summary) {
        text += c;
        if (c == QLatin1Char(','))
            text += QChar(0x200B);
        else if (c == QLatin1Char('-'))
            text += QChar(0x2060);
    }
    return text;
}
