#include "countrytree.h"

#include "countrylistbuilder.h"

#include <QHeaderView>
#include <QProgressBar>
#include <QTreeWidget>

CountryTree::CountryTree(QTreeWidget *tree, QProgressBar *progress, CountryListBuilder *builder, QObject *parent)
    : QObject(parent), tree(tree)
{
    connect(builder, &CountryListBuilder::cleared, this, &CountryTree::clear);
    connect(builder, &CountryListBuilder::countryChanged, this, &CountryTree::setCountry);
    connect(builder, &CountryListBuilder::headersChanged, this, &CountryTree::setHeaders);
    if (progress) {
        connect(builder, &CountryListBuilder::progressRangeChanged, progress,
                [progress](int maximum) { progress->setRange(0, maximum); });
        connect(builder, &CountryListBuilder::progressChanged, progress, &QProgressBar::setValue);
    }
}

void CountryTree::setUp(QTreeWidget *tree)
{
    tree->setColumnCount(2);
    tree->setHeaderLabels({tr("Countrys"), tr("Servers")});
    tree->setColumnWidth(0, 140);
    tree->setSelectionMode(QAbstractItemView::ContiguousSelection);
    tree->setSortingEnabled(true);
}

void CountryTree::clear()
{
    rows.clear();
    tree->clear();
}

void CountryTree::setCountry(const QString &name, const QString &code, int servers)
{
    QTreeWidgetItem *item = rows.value(name);
    if (!item) {
        item = new QTreeWidgetItem;
        item->setText(0, name);
        item->setData(0, Qt::UserRole, code);
        tree->addTopLevelItem(item);
        rows.insert(name, item);
    }
    item->setData(1, Qt::UserRole, servers);
    item->setData(1, Qt::DisplayRole, servers);
}

void CountryTree::setHeaders(int countries, int servers)
{
    tree->setHeaderLabels({tr("Country (%1)").arg(countries), tr("Servers (%1)").arg(servers)});
}
