// SPDX-License-Identifier: GPL-3.0-or-later
#include "cdragtreewidget.h"

#include "csortheaderview.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

CDragTreeWidget::CDragTreeWidget(QWidget *parent) : QTreeWidget(parent), sortHeader(new CSortHeaderView)
{
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHeader(sortHeader); // the tree becomes the header's parent
    setSortingEnabled(false);
}

CDragTreeWidget::~CDragTreeWidget() = default;

void CDragTreeWidget::mousePressEvent(QMouseEvent *event)
{
    QTreeWidget::mousePressEvent(event);
}

// Space is not passed on, since the base class would toggle a checkable current item too. The
// first selected row decides for the whole selection: checked becomes unchecked, unchecked or
// partly checked becomes checked.
void CDragTreeWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Space) {
        QTreeWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    const QList<QTreeWidgetItem *> items = selectedItems();
    if (items.isEmpty())
        return;
    const Qt::CheckState state = items.first()->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked;
    for (QTreeWidgetItem *item : items)
        item->setCheckState(0, state);
}

void CDragTreeWidget::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (data->hasUrls()) {
        for (const QUrl &url : data->urls()) {
            if (!QFileInfo(url.toLocalFile()).isDir() && url.toString().endsWith("xml", Qt::CaseInsensitive)) {
                event->acceptProposedAction();
                return;
            }
        }
    }
    event->ignore();
}

void CDragTreeWidget::dragMoveEvent(QDragMoveEvent *event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// Sends itemEntered once per URL, in drop order, then listEntered once with the same texts. They
// are URL strings with their scheme, not local paths.
void CDragTreeWidget::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    QStringList files;
    for (const QUrl &url : event->mimeData()->urls()) {
        const QString text = url.toString();
        emit itemEntered(text);
        files << text;
    }
    emit listEntered(files);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CDragTreeWidget::startDrag(Qt::DropActions)
{
    // Items stay in the list.
}
