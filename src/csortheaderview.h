// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHeaderView>

// Column header that sorts its tree itself: a click on a new column sorts it
// descending, further clicks on the same column alternate. Presses over a
// section border still reach the header, so columns stay resizable.
class CSortHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    CSortHeaderView();
    ~CSortHeaderView() override;

    int lastOrder = 1; // 0 ascending, 1 descending

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    bool cursorIsArrow() const;
};
