// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The program names of a rules file: each line trimmed; kept when 2 to 127
// characters long and not starting with "#"; at most the first 128.
QStringList redirectRules(const QString &rulesText);

// Fills the configuration block: marker bytes, the window handle, the rules
// (count first, then the entries; entries behind the count stay as they are)
// and the proxy, Tor's SOCKS port on the loopback address.
void fillRedirectConfig(uchar *block, quint32 windowHandle, const QStringList &rules);

// Writes the configuration block from the rules file in the data folder and
// the main window's handle. Does nothing while the block is missing.
void writeRedirectConfig(quint32 windowHandle);
