// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The Tor daemon as a child process. Its merged stdout/stderr is split into
// log lines of the form "<date> <time> [severity] message".
class TorProcess : public QProcess
{
    Q_OBJECT

public:
    explicit TorProcess(QObject *parent = nullptr);

    void start(const QString &app, const QStringList &args);
    bool stop(QString *errmsg = nullptr);
    void openOutput();

    // Splits one output line into severity and message; false for lines that
    // are not log lines.
    static bool parseLogLine(const QString &line, QString *severity, QString *message);
    // The argument list as the start message shows it.
    static QString argumentsText(const QStringList &args);

signals:
    void log(const QString &severity, const QString &message);
    void startFailed(const QString &errorMessage);

private slots:
    void onReadyRead();
    void onError(QProcess::ProcessError error);
};
