// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "torcontrol/controlresponse.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The captures of tor's answers in tests/torcontrol/captures/. Each starts
// with the "> command" line that produced it. A path is relative to that
// folder ("getinfo-ns-all.txt") or absolute. A capture that cannot be read
// ends the test program at once, naming the path.
QString capturePath(const QString &path);
// The file's bytes as they are.
QByteArray captureBytes(const QString &path);
// The "> command" lines dropped, the rest with CR LF line ends as on the wire.
QString captureText(const QString &path);
// The replies of a capture, in order.
QList<ControlResponse> captureReplies(const QString &path);
// The data lines of a capture's first reply.
QStringList captureData(const QString &path);
