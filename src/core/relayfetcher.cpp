// SPDX-License-Identifier: GPL-3.0-or-later
#include "relayfetcher.h"

#include "torcontrol/relaydescriptor.h"
#include "torcontrol/torcontrol.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <thread>

namespace {

void addNamed(QHash<QString, RelayRecord> *records, const QString &id, const QStringList &lines)
{
    const RelayRecord record{RelayDescriptor(lines, false)};
    if (record.isNamed())
        records->insert(id, record);
}

} // namespace

QHash<QString, RelayRecord> RelayFetcher::parseDescriptors(const QStringList &lines)
{
    QHash<QString, RelayRecord> records;
    for (int begin = 0; begin < lines.size();) {
        int end = begin + 1;
        while (end < lines.size() && !lines.at(end).startsWith(QLatin1String("router ")))
            ++end;
        const RelayRecord record{RelayDescriptor(lines.mid(begin, end - begin), false)};
        if (record.isNamed() && !record.id().isEmpty())
            records.insert(record.id(), record);
        begin = end;
    }
    return records;
}

bool RelayFetcher::fetch(TorControl *tc, const QStringList &ids, bool all, QHash<QString, RelayRecord> *records)
{
    if (all) {
        const QString key = QStringLiteral("desc/all-recent");
        const QVariantMap answer = tc->getInfo(QStringList(key));
        if (answer.contains(key)) {
            *records = parseDescriptors(answer.value(key).toStringList());
            return true;
        }
        if (!tc->isConnected())
            return false;
    }
    const QString prefix = QStringLiteral("desc/id/");
    for (int begin = 0; begin < ids.size(); begin += KeysPerRequest) {
        QStringList keys;
        for (int i = begin; i < qMin(begin + KeysPerRequest, int(ids.size())); ++i)
            keys << prefix + ids.at(i);
        QVariantMap answer = tc->getInfo(keys);
        if (answer.isEmpty() && keys.size() > 1) {
            if (!tc->isConnected())
                return false;
            for (const QString &key : qAsConst(keys)) {
                const QVariantMap one = tc->getInfo(QStringList(key));
                if (one.isEmpty() && !tc->isConnected())
                    return false;
                answer.insert(one);
            }
        }
        if (answer.isEmpty() && !tc->isConnected())
            return false;
        for (auto it = answer.cbegin(); it != answer.cend(); ++it)
            addNamed(records, it.key().mid(prefix.size()), it.value().toStringList());
    }
    return true;
}

void RelayFetcher::runAside(const std::function<void()> &work)
{
    std::atomic<bool> done{false};
    QObject *app = QCoreApplication::instance();
    std::thread worker([&] {
        work();
        done.store(true, std::memory_order_release);
        // Wakes the waiting thread's event loop.
        if (app)
            QMetaObject::invokeMethod(
                app, [] {}, Qt::QueuedConnection);
    });
    while (app && !done.load(std::memory_order_acquire))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    worker.join();
}
