// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/platform/autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <unistd.h>

QString autostartEntryPath(const QString &name)
{
    // The name becomes a file name and a Name= line, so it may hold neither a path separator nor a
    // line break.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\n')) ||
        name.contains(QLatin1Char('\r')) || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        return QString();
    return config + QStringLiteral("/autostart/") + name + QStringLiteral(".desktop");
}

bool isAutostartEnabled(const QString &name)
{
    const QString path = autostartEntryPath(name);
    return !path.isEmpty() && QFile::exists(path);
}

// One argument of an Exec= line: quoted, with the characters that are special
// inside quotes escaped, then escaped again as a desktop-file string value.
static QString execArgument(const QString &arg)
{
    // The order matters: the backslashes added here must be doubled by the replacement further
    // down. a$b becomes "a\$b" and then "a\\$b", and a single backslash ends up as four. A percent
    // sign is doubled because Exec= lines use it for field codes.
    QString quoted;
    for (const QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

bool enableAutostart(const QString &name, const QString &command, FileWriteResult *result)
{
    const QString path = autostartEntryPath(name);
    if (result)
        *result = FileWriteResult();
    if (path.isEmpty())
        return false;
    const QString program = command.isEmpty() ? QCoreApplication::applicationFilePath() : command;
    if (program.isEmpty() || program.contains(QLatin1Char('\n')) || program.contains(QLatin1Char('\r')))
        return false;
    errno = 0;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (result) {
            result->step = FileWriteResult::CreateTemporary;
            result->error = errno ? errno : EIO;
        }
        return false;
    }

    const QString text =
        QStringLiteral("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=%1\n"
                       "Exec=%2\n"
                       "Terminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n")
            .arg(QString(name).replace(QLatin1Char('\\'), QStringLiteral("\\\\")), execArgument(program));
    const FileWriteResult written = replaceFile(path, text.toUtf8(), ReplaceMode::Replace, 0644);
    if (result)
        *result = written;
    return written.ok();
}

bool disableAutostart(const QString &name, FileWriteResult *result)
{
    const QString path = autostartEntryPath(name);
    if (path.isEmpty() || ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return true;
    // The entry stays because its folder cannot be changed.
    if (result) {
        result->step = FileWriteResult::CreateTemporary;
        result->error = errno;
    }
    return false;
}
