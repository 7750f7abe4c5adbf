// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// One reply line (status, message) with the data block that followed it.
class ResponseLine
{
public:
    ResponseLine() = default;
    // The message and every data line are unescaped: a leading ".." loses
    // one dot, then surrounding white space (and the CR LF) goes.
    ResponseLine(const QString &status, const QString &message);

    void appendData(const QString &line);

    QString getStatus() const { return m_status; }
    QString getMessage() const { return m_message; }
    QStringList getData() const { return m_data; }

    QString toString() const;

    static QString unescape(const QString &line);

private:
    QString m_status;
    QString m_message;
    QStringList m_data;
};
