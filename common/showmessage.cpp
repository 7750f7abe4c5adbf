// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/showmessage.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

void showMessage(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName() + QStringLiteral(" Message"), text,
                    QMessageBox::Ok);
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        box.setIconPixmap(icon.pixmap(48, 48));
    box.exec();
}
