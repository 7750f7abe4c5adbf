// SPDX-License-Identifier: GPL-3.0-or-later
#include "debuglog.h"

#include "torcontrol/debugmessage.h"

#include <mutex>

namespace {
std::mutex logMutex;
QStringList logged;

void collect(int level, const QByteArray &text)
{
    Q_UNUSED(level);
    std::lock_guard<std::mutex> lock(logMutex);
    logged << QString::fromLocal8Bit(text);
}
} // namespace

DebugLog::DebugLog()
{
    clear();
    tc::setDebugOutputHook(collect);
}

DebugLog::~DebugLog()
{
    tc::setDebugOutputHook(nullptr);
}

QStringList DebugLog::messages() const
{
    std::lock_guard<std::mutex> lock(logMutex);
    return logged;
}

int DebugLog::count(const QString &fragment) const
{
    std::lock_guard<std::mutex> lock(logMutex);
    int n = 0;
    for (const QString &m : qAsConst(logged))
        n += m.contains(fragment) ? 1 : 0;
    return n;
}

void DebugLog::clear()
{
    std::lock_guard<std::mutex> lock(logMutex);
    logged.clear();
}
