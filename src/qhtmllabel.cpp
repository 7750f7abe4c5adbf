// SPDX-License-Identifier: GPL-3.0-or-later
#include "qhtmllabel.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

QHTMLLabel::QHTMLLabel(QWidget *parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
}

QHTMLLabel::~QHTMLLabel() = default;

void QHTMLLabel::mousePressEvent(QMouseEvent *ev)
{
    // The text is taken over once; later setText() calls do not change the link.
    if (linkText.isEmpty())
        linkText = text();
    ev->accept();
    const QUrl url(linkText, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (ev->button() == Qt::LeftButton && url.isValid() &&
        (scheme == "http" || scheme == "https" || scheme == "mailto"))
        QDesktopServices::openUrl(url);
}
