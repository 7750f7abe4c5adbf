// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/torprocess.h"

#include "torcontrol/debugmessage.h"
#include "torcontrol/stringutil.h"

#include <QProcessEnvironment>

TorProcess::TorProcess(QObject *parent) : QProcess(parent)
{
    openOutput();
    QObject::connect(this, &QProcess::readyReadStandardOutput, this, &TorProcess::onReadyRead);
    QObject::connect(this, &QProcess::errorOccurred, this, &TorProcess::onError);
}

void TorProcess::openOutput()
{
    setProcessChannelMode(QProcess::MergedChannels);
    setReadChannel(QProcess::StandardOutput);
}

QString TorProcess::argumentsText(const QStringList &args)
{
    QStringList shown;
    for (const QString &arg : args) {
        // An empty argument would vanish from the logged text, and one with blanks would look like
        // several.
        if (arg.isEmpty() || arg.contains(QLatin1Char(' ')))
            shown << tc::quoteString(arg);
        else
            shown << arg;
    }
    return shown.join(QLatin1Char(' '));
}

void TorProcess::start(const QString &app, const QStringList &args)
{
    setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    tc::debug("Starting Tor using '%1 %2'").arg(app).arg(argumentsText(args));
    // The program is handed over as one item, never split at blanks, so it
    // needs no quotes of its own here.
    QProcess::start(app, args, QIODevice::ReadOnly | QIODevice::Text);
}

bool TorProcess::stop(QString *errmsg)
{
    Q_UNUSED(errmsg);
    if (state() != QProcess::NotRunning) {
        tc::debug("Stopping the Tor process.");
        // Ends the process at once and doesn't wait, so it may still be shutting down when stop
        // returns.
        kill();
    }
    return true;
}

bool TorProcess::parseLogLine(const QString &line, QString *severity, QString *message)
{
    const int i = line.indexOf(QLatin1Char('['));
    const int j = line.indexOf(QLatin1Char(']'));
    // "Jan [notice] Hi" has brackets at 4 and 11: the severity is "notice", and the message starts
    // at 13, past the blank.
    if (i <= 0 || j <= i || line.size() < j + 2)
        return false;
    if (severity)
        *severity = line.mid(i + 1, j - i - 1);
    if (message)
        *message = line.mid(j + 2);
    return true;
}

void TorProcess::onReadyRead()
{
    // One signal may cover several lines; an unfinished one stays buffered until its end arrives.
    while (canReadLine()) {
        const QString line = QString::fromUtf8(readLine());
        if (line.isEmpty())
            continue;
        QString severity, message;
        if (parseLogLine(line, &severity, &message))
            emit log(severity, message);
    }
}

void TorProcess::onError(QProcess::ProcessError error)
{
    if (error == QProcess::FailedToStart) {
        tc::error("The Tor process failed to start: %1").arg(errorString());
        emit startFailed(errorString());
    } else {
        tc::error("Tor process error: %1").arg(errorString());
    }
}
