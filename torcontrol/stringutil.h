// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace tc {

// s as a control-protocol quoted string.
QString quoteString(const QString &s);
// The text inside a quoted string; *ok false and an empty result when s is not one.
QString unquoteString(const QString &s, bool *ok = nullptr);
// The pairs of a key=value list; *ok false and an empty hash when malformed.
QHash<QString, QString> parseKeyValues(const QString &s, bool *ok = nullptr);
// Two upper-case hex digits per byte.
QString base16Encode(const QByteArray &bytes);
QString base16Encode(const char *bytes, int size);
// Stores text into *errmsg when given; always false.
bool setError(QString *errmsg, const QString &text);

} // namespace tc
