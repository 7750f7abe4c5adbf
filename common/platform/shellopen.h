// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The desktop's "open" action: a web address in the browser, a mailto: link
// in the mail program, a local file or folder with its usual program.
// False when the desktop could not open it.
bool shellOpen(const QString &target);
