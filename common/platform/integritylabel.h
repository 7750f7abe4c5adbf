// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// Lets low-integrity (sandboxed) processes open one of our kernel objects.
// Unix has no integrity levels: our objects are per-user already, so there is
// nothing to change and the call succeeds.
bool setLowIntegrityLabel(qintptr nativeHandle);
