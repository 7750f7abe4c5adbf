// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <QTreeWidget>

class CSortHeaderView;

// Tree list that takes dropped .xml files, toggles the check marks of the
// selected rows with Space and sorts through its own header.
class CDragTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    explicit CDragTreeWidget(QWidget *parent = nullptr);
    ~CDragTreeWidget() override;

signals:
    void itemEntered(QString str);
    void listEntered(QStringList files);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    CSortHeaderView *sortHeader;
};
