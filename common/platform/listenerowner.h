// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// The user id that owns the TCP socket listening on 127.0.0.1:port (from the
// kernel's socket table); -1 when nobody listens there or the table cannot
// be read.
qint64 loopbackListenerUid(quint16 port);

// Whether the listener on 127.0.0.1:port belongs to this process's user.
bool loopbackListenerIsOurs(quint16 port);
