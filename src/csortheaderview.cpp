// SPDX-License-Identifier: GPL-3.0-or-later
#include "csortheaderview.h"

#include <QMouseEvent>
#include <QTreeView>

CSortHeaderView::CSortHeaderView() : QHeaderView(Qt::Horizontal, nullptr)
{
    // Look like the header a tree makes for itself.
    setStretchLastSection(true);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSortIndicatorShown(true);
}

CSortHeaderView::~CSortHeaderView() = default;

bool CSortHeaderView::cursorIsArrow() const
{
    // The header shows the split cursor over a section border.
    return viewport()->cursor().shape() == Qt::ArrowCursor;
}

void CSortHeaderView::mousePressEvent(QMouseEvent *e)
{
    if (cursorIsArrow()) {
        e->accept();
        return;
    }
    QHeaderView::mousePressEvent(e);
}

void CSortHeaderView::mouseReleaseEvent(QMouseEvent *e)
{
    if (!cursorIsArrow()) {
        QHeaderView::mouseReleaseEvent(e);
        return;
    }
    e->accept();
    const int column = logicalIndexAt(e->pos());
    auto *tree = qobject_cast<QTreeView *>(parentWidget());
    if (column < 0 || !tree)
        return;
    // With lastOrder 1 and the indicator on column 0, a click on column 2 gives 1, descending; the
    // next clicks there give 0, then 1.
    const int order = (column != sortIndicatorSection() || lastOrder != 1) ? 1 : 0;
    lastOrder = order;
    tree->sortByColumn(column, order == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
}
