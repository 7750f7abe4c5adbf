// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for. The program has only --help and --version
// of its own; the toolkit's standard options pass through to it untouched.
// Decided before any window or application object exists.
class CommandLine
{
public:
    enum Action
    {
        Run,
        ShowHelp,
        ShowVersion,
        UsageError
    };

    // The arguments as the process got them, the program name first.
    static CommandLine parse(const QStringList &arguments);

    Action action() const { return m_action; }
    // What to print: help and version to standard output, the usage error to
    // standard error. Empty for Run.
    QString text() const { return m_text; }
    int exitCode() const { return m_action == UsageError ? 2 : 0; }

    static QString helpText();
    static QString versionText();
    static QString usageText();

private:
    static CommandLine failure(const QString &problem);

    Action m_action = Run;
    QString m_text;
};
