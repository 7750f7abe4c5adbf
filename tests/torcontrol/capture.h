#pragma once

#include "torcontrol/controlresponse.h"

#include <QList>
#include <QString>

// A capture file of tor's answers: the "> command" lines dropped, the rest
// with CR LF line ends as on the wire. path is relative to the fixtures of
// tor ("getinfo-ns-all.txt") or absolute.
QString captureText(const QString &path);
// The replies of a capture, in order.
QList<ControlResponse> captureReplies(const QString &path);
// The data lines of a capture's first reply.
QStringList captureData(const QString &path);
