// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The program's one message box: modal, no parent, titled "<application
// name> Message", the application icon and an OK button. Returns when the
// user has closed it.
void showMessage(const QString &text);
