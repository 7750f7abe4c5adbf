// SPDX-License-Identifier: GPL-3.0-or-later
// The sorting header, the drop list, the hand-cursor label and the splash,
// as real widgets on an X display.
#include "appconfig.h"
#include "cdragtreewidget.h"
#include "common/utils.h"
#include "csortheaderview.h"
#include "csplashwnd.h"
#include "qhtmllabel.h"

#include <QDir>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

class TstCustomWidgets : public QObject
{
    Q_OBJECT

private:
    // Holds the files and folders made for the drag tests, and serves as a folder without a splash
    // picture.
    QTemporaryDir dir;

    // A shown list with three rows, two columns of numbers.
    CDragTreeWidget *makeList()
    {
        // The list has no parent, so the caller owns it; the tests hold it in a QScopedPointer.
        auto *tree = new CDragTreeWidget;
        tree->setColumnCount(2);
        tree->setHeaderLabels({"Name", "Size"});
        // Neither column starts sorted. Name ascending and size descending give the same row order
        // (a, b, c), so tests must check the sort indicator as well as the rows.
        const QList<QPair<QString, int>> rows = {{"b.exe", 2}, {"a.exe", 3}, {"c.exe", 1}};
        for (const auto &r : rows) {
            // The constructor adds the item to the tree, which then owns it; nothing else has to
            // be done with the pointer.
            auto *item = new QTreeWidgetItem(tree, {r.first, QString::number(r.second)});
            Q_UNUSED(item);
        }
        tree->resize(400, 300);
        tree->show();
        // A warning only: QVERIFY returns without a value on failure and so cannot be used in a
        // function that returns a pointer.
        if (!QTest::qWaitForWindowExposed(tree))
            qWarning("list not exposed");
        return tree;
    }

    // Reads the cells from top to bottom, so the result shows the present sort order.
    static QStringList column(QTreeWidget *tree, int c)
    {
        QStringList l;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            l << tree->topLevelItem(i)->text(c);
        return l;
    }

    static QPoint sectionMiddle(QHeaderView *h, int section)
    {
        // The point is in viewport coordinates, where the mouse events are sent. The middle keeps
        // clear of the borders, where a press would start a resize.
        return QPoint(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2);
    }

    static bool dragAccepted(QWidget *target, const QList<QUrl> &urls)
    {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Cleared first, so that an accepted event can only come from the target's own handler.
        enter.setAccepted(false);
        QApplication::sendEvent(target, &enter);
        // The application remembers the accepting widget until the drag leaves.
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
        return enter.isAccepted();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Defaults must be in place before a splash is built, because its labels show values from
        // AppConfig.
        AppConfig::fillDefaults();
        // The splash picture is found relative to the working directory.
        QVERIFY(QDir::setCurrent(CORVANE_PROGRAM_DIR));
    }

    void treeSetup()
    {
        QScopedPointer<CDragTreeWidget> tree(makeList());
        // The cast succeeds only if the tree has replaced Qt's standard header with its own.
        auto *header = qobject_cast<CSortHeaderView *>(tree->header());
        QVERIFY(header);
        QCOMPARE(header->parent(), tree.data());
        QCOMPARE(header->lastOrder, 1);
        // Qt's built-in sorting is off, so the order seen after header clicks comes from the
        // custom header. Rows also stay in the order in which they were added.
        QVERIFY(!tree->isSortingEnabled());
        QVERIFY(tree->acceptDrops());
        QVERIFY(tree->showDropIndicator());
        QCOMPARE(tree->selectionMode(), QAbstractItemView::SingleSelection);
    }

    void headerClicksAlternate()
    {
        QScopedPointer<CDragTreeWidget> tree(makeList());
        QHeaderView *header = tree->header();
        QWidget *vp = header->viewport();
        // The tree starts sorted by nothing in particular; column 1 is new.
        tree->sortByColumn(0, Qt::AscendingOrder);
        QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, sectionMiddle(header, 1));
        QCOMPARE(header->sortIndicatorSection(), 1);
        // The first click on a new column sorts descending, whatever the order of the column
        // before it was. Later clicks on the same column alternate.
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        // The rows were already in this order from sorting by name, so it is the indicator above
        // that proves the click took effect.
        QCOMPARE(column(tree.data(), 1), QStringList({"3", "2", "1"}));
        QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, sectionMiddle(header, 1));
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(column(tree.data(), 1), QStringList({"1", "2", "3"}));
        QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, sectionMiddle(header, 1));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(column(tree.data(), 1), QStringList({"3", "2", "1"}));
        // Back to column 0: a new column starts descending again.
        QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, sectionMiddle(header, 0));
        QCOMPARE(header->sortIndicatorSection(), 0);
        QCOMPARE(column(tree.data(), 0), QStringList({"c.exe", "b.exe", "a.exe"}));
    }

    void borderDragResizesWithoutSorting()
    {
        QScopedPointer<CDragTreeWidget> tree(makeList());
        QHeaderView *header = tree->header();
        QWidget *vp = header->viewport();
        tree->sortByColumn(1, Qt::AscendingOrder);
        const QStringList before = column(tree.data(), 0);
        const int width = header->sectionSize(0);
        const QPoint border(header->sectionViewportPosition(0) + width - 1, header->height() / 2);
        // Hovering the border gives the split cursor, as the mouse would.
        QMouseEvent hover(QEvent::MouseMove, border, vp->mapToGlobal(border), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(vp, &hover);
        QCOMPARE(vp->cursor().shape(), Qt::SplitHCursor);
        QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, border);
        QMouseEvent drag(QEvent::MouseMove, border + QPoint(40, 0), vp->mapToGlobal(border + QPoint(40, 0)),
                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &drag);
        QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, border + QPoint(40, 0));
        QCOMPARE(header->sectionSize(0), width + 40);
        QCOMPARE(header->sortIndicatorSection(), 1);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(column(tree.data(), 0), before);
    }

    void spaceTogglesChecks()
    {
        QScopedPointer<CDragTreeWidget> tree(makeList());
        QTreeWidgetItem *item = tree->topLevelItem(1);
        QVERIFY(!item->data(0, Qt::CheckStateRole).isValid()); // no check box yet

        // No row is selected yet, so the key must not give any row a check box.
        QTest::keyClick(tree.data(), Qt::Key_Space);
        QVERIFY(!item->data(0, Qt::CheckStateRole).isValid()); // nothing selected

        // In single selection mode, making the item current also selects it.
        tree->setCurrentItem(item);
        QCOMPARE(tree->selectedItems().size(), 1);
        QTest::keyClick(tree.data(), Qt::Key_Space);
        // A missing check state reads as unchecked, so the first press both creates the box and
        // ticks it.
        QCOMPARE(item->checkState(0), Qt::Checked);
        QTest::keyClick(tree.data(), Qt::Key_Space);
        QCOMPARE(item->checkState(0), Qt::Unchecked);
        // The toggle touches only the selected row; its neighbour still has no check box.
        QCOMPARE(tree->topLevelItem(0)->data(0, Qt::CheckStateRole).isValid(), false);

        // Only one row can be selected at a time.
        tree->topLevelItem(0)->setSelected(true);
        // Selecting the third row must drop the first from the selection.
        tree->setCurrentItem(tree->topLevelItem(2));
        QCOMPARE(tree->selectedItems().size(), 1);
        // Other keys still move through the list.
        QTest::keyClick(tree.data(), Qt::Key_Up);
        // Up moves from the third row to the second, so handling the space key has not swallowed
        // the usual navigation.
        QCOMPARE(tree->currentItem(), tree->topLevelItem(1));
    }

    void onlyXmlDropsAccepted_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<bool>("accepted");
        // The prefix tells the test whether to create a file or a folder. This row shows that the
        // case of the extension does not matter.
        QTest::newRow("upper-case .XML file") << QStringList{"FILE:settings.XML"} << true;
        QTest::newRow(".xml file") << QStringList{"FILE:list.xml"} << true;
        QTest::newRow("exe file") << QStringList{"FILE:firefox.exe"} << false;
        // The name alone would fit; it is turned down because it is a folder on disk.
        QTest::newRow("folder named .xml") << QStringList{"DIR:folder.xml"} << false;
        // One fitting file is enough, even if it is not the first.
        QTest::newRow("exe then xml") << QStringList{"FILE:a.exe", "FILE:b.xml"} << true;
        QTest::newRow("no urls") << QStringList{} << false;
    }
    void onlyXmlDropsAccepted()
    {
        QFETCH(QStringList, urls);
        QFETCH(bool, accepted);
        QList<QUrl> list;
        for (const QString &u : urls) {
            // Takes everything after the first colon, which is the bare name without the prefix.
            const QString name = u.section(':', 1);
            const QString path = dir.filePath(name);
            if (u.startsWith("DIR:")) {
                QVERIFY(QDir().mkpath(path));
            } else {
                QFile f(path);
                // Opening for writing creates the file. It stays empty, so acceptance cannot
                // depend on its contents.
                QVERIFY(f.open(QIODevice::WriteOnly));
            }
            list << QUrl::fromLocalFile(path);
        }
        QScopedPointer<CDragTreeWidget> tree(makeList());
        // Item views receive drags on their viewport, not on the outer widget.
        QCOMPARE(dragAccepted(tree->viewport(), list), accepted);
    }

    void dropEmitsEveryUrl()
    {
        QScopedPointer<CDragTreeWidget> tree(makeList());
        // The overload is named because QTreeWidget has a signal of the same name that takes an
        // item and a column.
        QSignalSpy one(tree.data(), qOverload<QString>(&CDragTreeWidget::itemEntered));
        QSignalSpy all(tree.data(), &CDragTreeWidget::listEntered);
        QMimeData data;
        // One local path and one web address: after acceptance, every URL is passed on, whatever
        // its scheme.
        const QList<QUrl> urls = {QUrl::fromLocalFile(dir.filePath("a.xml")), QUrl("http://127.0.0.1/b.xml")};
        data.setUrls(urls);
        // Drops go to the widget that accepted the drag's entry.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &drop);
        QVERIFY(drop.isAccepted());
        // One signal for each URL, in the order of the list, and then a single signal with all of
        // them.
        QCOMPARE(one.size(), 2);
        QCOMPARE(one.at(0).at(0).toString(), urls.at(0).toString());
        QCOMPARE(one.at(1).at(0).toString(), QStringLiteral("http://127.0.0.1/b.xml"));
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.at(0).at(0).toStringList(), QStringList({urls.at(0).toString(), urls.at(1).toString()}));
        QCOMPARE(tree->topLevelItemCount(), 3); // nothing added by the drop itself

        QMimeData plain;
        plain.setText("a.xml");
        // Entry is sent again with the URL data, so that the text drop reaches the widget and its
        // drop handler has to refuse it.
        QApplication::sendEvent(tree->viewport(), &enter);
        QDropEvent textDrop(QPointF(10, 10), Qt::CopyAction, &plain, Qt::LeftButton, Qt::NoModifier);
        textDrop.setAccepted(false);
        QApplication::sendEvent(tree->viewport(), &textDrop);
        QVERIFY(!textDrop.isAccepted());
        // Still the one signal from the first drop: text without URLs emits nothing, even if it
        // looks like a file name.
        QCOMPARE(all.size(), 1);
    }

    void labelTakesItsTextAndKeepsThePress()
    {
        QWidget parent;
        // The parent on the stack owns the label and deletes it.
        auto *label = new QHTMLLabel(&parent);
        label->setText("plain words");
        label->resize(200, 30);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
        // Empty until the first click, which copies the label's text into it.
        QVERIFY(label->linkText.isEmpty());
        QTest::mouseClick(label, Qt::LeftButton);
        QCOMPARE(label->linkText, QStringLiteral("plain words"));
        label->setText("other");
        QTest::mouseClick(label, Qt::LeftButton);
        // Once set, the link text is kept; a later change of the label's text does not replace it.
        QCOMPARE(label->linkText, QStringLiteral("plain words"));
    }

    void splash()
    {
        CSplashWnd splash;
        QCOMPARE(splash.windowTitle(), QStringLiteral("Corvane Proxy Chain"));
        QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(!splash.pixmap().isNull()); // data/images/splash.png of the program folder
        QCOMPARE(splash.homeLabel->linkText, AppConfig::homeUrl);
        QCOMPARE(splash.homeLabel->toolTip(), QStringLiteral("Go to Corvane Proxy Chain home page."));
        QVERIFY(splash.homeLabel->openExternalLinks());
        QVERIFY(splash.labelEmail->openExternalLinks());
        QCOMPARE(splash.homeLabel->font().pointSize(), 9);
        QCOMPARE(splash.labelCopyright->font().pointSize(), 10);
        QCOMPARE(splash.labelTitel->font().family(), QStringLiteral("Times New Roman"));
        QCOMPARE(splash.labelTitel->font().pointSize(), 31);
        QVERIFY(splash.labelTitel->font().bold());
        QVERIFY(splash.labelTitel->isHidden());
        QCOMPARE(splash.versionLabel->text(), applicationVersion());
        QVERIFY(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(splash.versionLabel->text()).hasMatch());
        QCOMPARE(splash.versionLabel->pos(), QPoint(374, 204));
        QCOMPARE(splash.homeLabel->geometry(), QRect(40, 225, 491, 31));

        QTextDocument doc;
        doc.setHtml(splash.homeLabel->text());
        QCOMPARE(doc.toPlainText(), "Home Page: " + AppConfig::homeUrl);
        QVERIFY(splash.homeLabel->text().contains("href=\"" + AppConfig::homeUrl + "\""));
        QVERIFY(splash.homeLabel->text().contains("color:#0000ff"));
        doc.setHtml(splash.labelEmail->text());
        QCOMPARE(doc.toPlainText(), "Email: " + AppConfig::supportEmail);
        QVERIFY(splash.labelEmail->text().contains("href=\"mailto:" + AppConfig::supportEmail + "\""));
        doc.setHtml(splash.labelCopyright->text());
        QVERIFY(doc.toPlainText().contains(AppConfig::companyName));
    }

    void splashWithoutPicture()
    {
        const QString here = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        CSplashWnd splash;
        // Set back before the first check, because a failed check leaves the function and later
        // tests need the program folder. The constructor has already looked for the picture by
        // now.
        QDir::setCurrent(here);
        QVERIFY(splash.pixmap().isNull());
        splash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splash));
        // The labels must show even when there is no picture to give the window its look.
        QVERIFY(splash.homeLabel->isVisible());
        QVERIFY(splash.labelEmail->isVisible());
        QVERIFY(splash.labelCopyright->isVisible());
    }

    void aboutWindowIsModalAndHidesOnClick()
    {
        QWidget owner;
        owner.show();
        // Owned by the window on the stack, which deletes it at the end of the test.
        auto *about = new CSplashWnd(&owner);
        QCOMPARE(about->parentWidget(), &owner);
        // It has a parent but must still be a window of its own, not a child drawn inside the
        // owner.
        QVERIFY(about->isWindow());
        about->setWindowModality(Qt::ApplicationModal);
        about->show();
        QVERIFY(QTest::qWaitForWindowExposed(about));
        QCOMPARE(QApplication::activeModalWidget(), about);
        // The point is away from the home page label, which starts at (40, 225), so the click
        // reaches the splash and not that link.
        QTest::mouseClick(about, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        // Retries while events are processed, so the window may also hide a moment after the
        // click.
        QTRY_VERIFY(!about->isVisible());
    }
};

QTEST_MAIN(TstCustomWidgets)
#include "tst_customwidgets.moc"
