// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>

// The outcome of one command posted to the control thread for writing.
// Standard mutexes rather than QMutex so that thread checkers see the
// hand-over.
class SendResultWaiter
{
public:
    enum Status
    {
        Pending = 0,
        Failed = 1,
        Succeeded = 2
    };

    void setResult(bool ok, const QString &errmsg = QString());
    // Blocks until a result arrives; true when the write succeeded.
    bool getResult(QString *errmsg = nullptr);
    // Waits at most ms for a result; true once it is in.
    bool waitFor(int ms);
    int status();
    void reset();

private:
    int m_status = Pending;
    QString m_errmsg;
    std::mutex m_mutex;
    std::condition_variable m_condition;
};
