// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QString>

namespace tc {

// Single bits so that severities combine into masks.
enum Severity
{
    Unrecognized = 0,
    Error = 1,
    Warn = 2,
    Notice = 4,
    Info = 8,
    Debug = 16,
};

// "ERR", "WARN", "NOTICE", "INFO", "DEBUG" in any case; anything else Unrecognized.
Severity severityFromString(const QString &word);

} // namespace tc

Q_DECLARE_METATYPE(tc::Severity)
