// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// The rules file: one executable file name per line, compared without regard
// to case. Lines are trimmed; empty, one-character and "#" lines are ignored.
class ProgramRules
{
public:
    // One browser check box and the executables it stands for.
    struct Browser
    {
        QString objectName;
        QString label;
        QStringList executables;
    };

    // The five browser boxes, in form order.
    static const QVector<Browser> &browsers();

    // The names of a rules file's text, in file order, duplicates kept.
    static QStringList namesFromText(const QString &text);
    // The text the program list writes: a line break before every name.
    static QString textFromNames(const QStringList &names);

    static bool containsName(const QStringList &names, const QString &name);
    // True when names hold every executable of the browser.
    static bool hasBrowser(const QStringList &names, const Browser &browser);

    // The comma-separated summary as the main window shows it wrapped: lines
    // may break after a comma (a zero-width space), never after a hyphen
    // inside a name (a word joiner).
    static QString summaryForDisplay(const QString &summary);
};
