// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The four-part version embedded at build time ("1.0.0.1"). Only the
// program's own executable carries one: for any other file the result is
// false.
bool fileVersionText(const QString &path, QString *version);
// The running executable's version, or an empty text.
QString applicationVersion();
