// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// One control command: keyword, arguments in their final text form, and an
// optional data block.
class ControlRequest
{
public:
    ControlRequest() = default;
    explicit ControlRequest(const QString &keyword);
    ControlRequest(const QString &keyword, const QString &argument);

    void addArgument(const QString &argument);
    void addArguments(const QStringList &arguments);
    void setData(const QStringList &data);

    QString keyword() const { return m_keyword; }
    QStringList arguments() const { return m_arguments; }
    QStringList data() const { return m_data; }

    // The command as written on the wire, CR LF included.
    QString toString() const;

private:
    QString m_keyword;
    QStringList m_arguments;
    QStringList m_data;
};
