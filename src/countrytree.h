#pragma once

#include <QHash>
#include <QObject>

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

private slots:
    void clear();
    void setCountry(const QString &name, const QString &code, int servers);
    void setHeaders(int countries, int servers);

private:
    QTreeWidget *tree;
    QHash<QString, QTreeWidgetItem *> rows;
};
