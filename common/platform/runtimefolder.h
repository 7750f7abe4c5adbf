// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The per-user folder for lock files and local sockets: $XDG_RUNTIME_DIR when
// it is set and owned by this user, else /tmp/corvane-<uid>, created 0700 and
// accepted only when it is a real folder owned by this user and closed to
// others. Empty when neither can be used. The redirect service follows the
// same rule for its own lock.
QString userRuntimeFolder();
