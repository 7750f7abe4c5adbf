// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Per-user protection of small secrets (the upstream proxy password): the
// text is sealed with a key only this user can read, so neither the settings
// file alone nor another user can recover it. A protected text starts with
// protectedTextPrefix().

// The sealed form of text as printable ASCII; empty (and errmsg set) when no
// key could be made or read.
QString protectText(const QString &text, QString *errmsg = nullptr);
// The clear text of a sealed value. False when the value is not sealed, was
// sealed with another key or was altered.
bool unprotectText(const QString &sealed, QString *text, QString *errmsg = nullptr);
bool isProtectedText(const QString &value);
QString protectedTextPrefix();
// Where this user's key lives (created 0600 on first use).
QString protectionKeyPath();
