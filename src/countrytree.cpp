// SPDX-License-Identifier: GPL-3.0-or-later
#include "countrytree.h"

#include "countrylistbuilder.h"

#include <QHeaderView>
#include <QProgressBar>
#include <QTreeWidget>

CountryTree::CountryTree(QTreeWidget *tree, QProgressBar *progress, CountryListBuilder *builder, QObject *parent)
    : QObject(parent), tree(tree), progress(progress), builder(builder)
{
    flushTimer.setSingleShot(true);
    flushTimer.setInterval(FlushInterval);
    connect(&flushTimer, &QTimer::timeout, this, &CountryTree::flush);
    connect(builder, &CountryListBuilder::refreshEnded, this, &CountryTree::flush);
    connect(builder, &CountryListBuilder::cleared, this, &CountryTree::clear);
    connect(builder, &CountryListBuilder::countryChanged, this, &CountryTree::setCountry);
    connect(builder, &CountryListBuilder::headersChanged, this, &CountryTree::setHeaders);
    if (progress) {
        connect(builder, &CountryListBuilder::progressRangeChanged, progress, [this, progress](int maximum) {
            // A value still waiting belongs to the old range and must not land in the new one.
            pendingProgress = -1;
            progress->setRange(0, maximum);
        });
        connect(builder, &CountryListBuilder::progressChanged, this, [this](int value) {
            pendingProgress = value;
            changed();
        });
    }
}

void CountryTree::setUp(QTreeWidget *tree)
{
    tree->setColumnCount(2);
    tree->setHeaderLabels({tr("Countrys"), tr("Servers")});
    tree->setColumnWidth(0, 140);
    tree->setSelectionMode(QAbstractItemView::ContiguousSelection);
    tree->setSortingEnabled(true);
    tree->sortByColumn(0, Qt::AscendingOrder);
}

void CountryTree::clear()
{
    pendingRows.clear();
    pendingOrder.clear();
    pendingCountries = pendingServers = -1;
    rows.clear();
    tree->clear();
}

void CountryTree::setCountry(const QString &name, const QString &code, int servers)
{
    const auto pending = pendingRows.find(name);
    if (pending == pendingRows.end()) {
        pendingOrder << name;
        pendingRows.insert(name, Pending{code, servers});
    } else {
        pending->code = code;
        pending->servers = servers;
    }
    changed();
}

void CountryTree::setHeaders(int countries, int servers)
{
    // Formatted when shown: a refresh reports the counts after every relay.
    pendingCountries = countries;
    pendingServers = servers;
    changed();
}

void CountryTree::changed()
{
    const bool refreshing = builder->isRefreshing();
    // While a flush is due the clock need not be read for every relay.
    if (refreshing && flushTimer.isActive())
        return;
    const qint64 since = sinceFlush.isValid() ? sinceFlush.elapsed() : qint64(FlushInterval);
    if (!refreshing || since >= FlushInterval)
        flush();
    else
        flushTimer.start(int(FlushInterval - since));
}

void CountryTree::flush()
{
    flushTimer.stop();
    sinceFlush.start();
    for (const QString &name : qAsConst(pendingOrder)) {
        const Pending &p = pendingRows[name];
        QTreeWidgetItem *item = rows.value(name);
        if (!item) {
            item = new QTreeWidgetItem;
            item->setText(0, name);
            item->setData(0, Qt::UserRole, p.code);
            tree->addTopLevelItem(item);
            rows.insert(name, item);
        }
        item->setData(1, Qt::UserRole, p.servers);
        item->setData(1, Qt::DisplayRole, p.servers);
    }
    pendingRows.clear();
    pendingOrder.clear();
    if (pendingCountries >= 0) {
        tree->setHeaderLabels({tr("Country (%1)").arg(pendingCountries), tr("Servers (%1)").arg(pendingServers)});
        pendingCountries = pendingServers = -1;
    }
    if (progress && pendingProgress >= 0) {
        progress->setValue(pendingProgress);
        pendingProgress = -1;
    }
}
