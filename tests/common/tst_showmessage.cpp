// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/showmessage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

class TstShowMessage : public QObject
{
    Q_OBJECT

private slots:
    void modalBoxWithOkOnly();
};

void TstShowMessage::modalBoxWithOkOnly()
{
    QApplication::setApplicationName(QStringLiteral("Corvane Proxy Chain"));
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::red);
    QApplication::setWindowIcon(QIcon(pixmap));

    QString title, text;
    int buttons = 0;
    // Each flag starts as the opposite of what is expected, so a callback that never ran fails the
    // test.
    bool modal = false, hasParent = true, hasIcon = false;
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        buttons = box->buttons().size();
        modal = box->isModal();
        hasParent = box->parentWidget() != nullptr;
        hasIcon = !box->iconPixmap().isNull();
        // Ends the box's event loop; without it showMessage() would not return.
        box->button(QMessageBox::Ok)->click();
    });
    showMessage(QStringLiteral("Create Share data failed"));
    QCOMPARE(title, QStringLiteral("Corvane Proxy Chain Message"));
    QCOMPARE(text, QStringLiteral("Create Share data failed"));
    QCOMPARE(buttons, 1);
    QVERIFY(modal);
    QVERIFY(!hasParent);
    QVERIFY(hasIcon);
}

QTEST_MAIN(TstShowMessage)
#include "tst_showmessage.moc"
