// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

// Label with a pointing-hand cursor. A press opens the address in linkText
// (or, while that is empty, the label's own text when it is an address).
class QHTMLLabel : public QLabel
{
public:
    explicit QHTMLLabel(QWidget *parent = nullptr);
    ~QHTMLLabel() override;

    QString linkText;

protected:
    void mousePressEvent(QMouseEvent *ev) override;
};
