// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

class CountryListBuilder;
class QProgressBar;
class QTreeWidget;
class QTreeWidgetItem;

// Shows a CountryListBuilder's counts in a two-column tree: the name (with
// the code as user data) and the number of relays (also as user data).
class CountryTree : public QObject
{
    Q_OBJECT

public:
    CountryTree(QTreeWidget *tree, QProgressBar *progress, CountryListBuilder *builder, QObject *parent = nullptr);

    // The header labels before any refresh.
    static void setUp(QTreeWidget *tree);
    QTreeWidgetItem *rowOf(const QString &name) const { return rows.value(name); }

    // Puts every pending change on the tree now.
    void flush();

private slots:
    void clear();
    void setCountry(const QString &name, const QString &code, int servers);
    void setHeaders(int countries, int servers);

private:
    // During a refresh the tree is brought up to date at most every
    // FlushInterval ms: repainting it after every relay costs more than
    // asking Tor for the relay, and nobody reads faster than that.
    static constexpr int FlushInterval = 40;
    void changed();

    struct Pending
    {
        QString code;
        int servers = 0;
    };

    QTreeWidget *tree;
    QProgressBar *progress;
    CountryListBuilder *builder;
    int pendingProgress = -1;
    QHash<QString, QTreeWidgetItem *> rows;
    QHash<QString, Pending> pendingRows;
    QStringList pendingOrder;
    // Country and server counts of the headers; -1 while unchanged.
    int pendingCountries = -1;
    int pendingServers = -1;
    QElapsedTimer sinceFlush;
    QTimer flushTimer;
};
