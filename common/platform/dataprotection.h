// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Per-user protection of small secrets (the upstream proxy password). Where
// the desktop's Secret Service runs, the text goes there and the stored value
// only names it; elsewhere the text is sealed with a key only this user can
// read, so neither the settings file alone nor another user can recover it.
// Never is the clear text the stored value.

// The stored form of text as printable ASCII: a reference into the Secret
// Service (secretServicePrefix()) or the sealed text (protectedTextPrefix());
// empty (and errmsg set) when neither could be made.
QString protectText(const QString &text, QString *errmsg = nullptr);
// The clear text of a stored value. False when the value is neither form,
// names nothing in the Secret Service, was sealed with another key or was
// altered.
bool unprotectText(const QString &sealed, QString *text, QString *errmsg = nullptr);
// Takes the secret a stored value names out of the Secret Service (nothing to
// do for a sealed one).
void forgetProtectedText(const QString &sealed);
// Either form.
bool isProtectedText(const QString &value);
bool isInSecretService(const QString &value);
QString protectedTextPrefix();
QString secretServicePrefix();
// Where this user's key lives (created 0600 on first use).
QString protectionKeyPath();
