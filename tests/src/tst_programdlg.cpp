// SPDX-License-Identifier: GPL-3.0-or-later
#include "appconfig.h"
#include "programdlg.h"
#include "programrules.h"
#include "programselectdlg.h"

#include "common/utils.h"
#include "screens.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <sys/stat.h>

class TstProgramDlg : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir data;

    // A failed QVERIFY leaves only this helper, and the calling test goes on. QFile's destructor
    // closes the file, so the text is written out before the caller builds its dialog.
    void writeRules(const QByteArray &text)
    {
        QFile file(AppConfig::rulesFilePath());
        QVERIFY(makeParentFolder(file.fileName()));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    QByteArray rulesFileBytes()
    {
        QFile file(AppConfig::rulesFilePath());
        // The marker lets a comparison tell a missing file from an empty one.
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray("<missing>");
        return file.readAll();
    }

private slots:
    void initTestCase()
    {
        // The dialog finds data/config/default_rules.txt relative to the program folder.
        QVERIFY(QDir::setCurrent(QStringLiteral(CORVANE_PROGRAM_DIR)));
        QVERIFY(data.isValid());
        AppConfig::dataFolder = data.path() + QStringLiteral("/data");
        AppConfig::appSettings.load(AppConfig::dataFolder + QStringLiteral("/appconfig.xml"));
    }

    void rulesText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        // Of the five lines only the fourth gives a name: the # lines, the one-letter x and the
        // blank line are dropped, and the blanks and \r around chrome.exe are trimmed.
        QTest::newRow("comments, short and blank lines")
            << QStringLiteral("# browsers\nx\n\n  chrome.exe \r\n#y.exe") << QStringList{QStringLiteral("chrome.exe")};
        QTest::newRow("duplicates kept in file order")
            << QStringLiteral("Firefox.exe\nfirefox.exe")
            << QStringList{QStringLiteral("Firefox.exe"), QStringLiteral("firefox.exe")};
        QTest::newRow("two characters are a name") << QStringLiteral("ab\n") << QStringList{QStringLiteral("ab")};
        QTest::newRow("empty") << QString() << QStringList();
    }
    void rulesText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QCOMPARE(ProgramRules::namesFromText(text), names);
    }

    void duplicateNamesLoadOnceAndCheckTheirBox()
    {
        writeRules("Firefox.exe\nfirefox.exe\nfirefox-esr\nfirefox\n");
        ProgramDlg dlg;
        QCOMPARE(dlg.programs(), (QStringList{QStringLiteral("firefox"), QStringLiteral("firefox-esr"),
                                              QStringLiteral("Firefox.exe")}));
        QVERIFY(dlg.browserCheck(QStringLiteral("firefoxCheck"))->isChecked());
        QCOMPARE(dlg.programSummary(), QStringLiteral("Firefox.exe,firefox.exe,firefox-esr,firefox"));
        QVERIFY(!dlg.addProgram(QStringLiteral("FIREFOX.EXE")));
    }

    // Each box stands for the browser's .exe name and the names it runs under
    // here; all its .exe names or any of the others check it, and checking it
    // completes the list.
    void browserBoxes_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("rules");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QStringList>("names");
        const QStringList firefox{"firefox.exe", "firefox-esr", "firefox"};
        const QStringList chrome{"chrome.exe", "google-chrome", "chrome", "chromium"};
        QTest::newRow("firefox, all names") << "firefoxCheck"
                                            << "firefox\nfirefox-esr\nfirefox.exe" << true << firefox;
        QTest::newRow("firefox, other case") << "firefoxCheck"
                                             << "FIREFOX\nFirefox-ESR\nfirefox.EXE" << true << firefox;
        QTest::newRow("firefox, only the .exe name") << "firefoxCheck"
                                                     << "firefox.exe" << true << firefox;
        QTest::newRow("firefox, not the esr") << "firefoxCheck"
                                              << "firefox\nfirefox.exe" << true << firefox;
        QTest::newRow("chrome, all names") << "chromeCheck"
                                           << "chromium\nchrome\ngoogle-chrome\nchrome.exe" << true << chrome;
        QTest::newRow("chrome, no chromium") << "chromeCheck"
                                             << "chrome\ngoogle-chrome\nchrome.exe" << true << chrome;
        QTest::newRow("chrome, only chromium") << "chromeCheck"
                                               << "chromium" << true << chrome;
        QTest::newRow("chrome, none") << "chromeCheck"
                                      << "foo" << false << chrome;
    }
    void browserBoxes()
    {
        QFETCH(QString, box);
        QFETCH(QString, rules);
        QFETCH(bool, checked);
        QFETCH(QStringList, names);
        writeRules((rules + QStringLiteral("\nother.exe")).toUtf8());
        ProgramDlg dlg;
        QCheckBox *check = dlg.browserCheck(box);
        QCOMPARE(check->isChecked(), checked);
        // Checking puts every name in, unchecking takes every name out; the
        // other programs stay.
        if (check->isChecked())
            check->click();
        check->click();
        QVERIFY(check->isChecked());
        for (const QString &name : names)
            QVERIFY2(dlg.containsProgram(name), qPrintable(name));
        check->click();
        QVERIFY(!check->isChecked());
        for (const QString &name : names)
            QVERIFY2(!dlg.containsProgram(name), qPrintable(name));
        QVERIFY(dlg.containsProgram(QStringLiteral("other.exe")));
    }

    void saveWritesRowsTopToBottomWithoutComments()
    {
        writeRules("# comment\na\nq\nbb\ncc\ndd\n");
        ProgramDlg dlg;
        // One-character names are skipped and each loaded name goes in above the one before, so
        // bb, cc, dd in the file become rows dd, cc, bb.
        QCOMPARE(dlg.programs(), (QStringList{QStringLiteral("dd"), QStringLiteral("cc"), QStringLiteral("bb")}));
        dlg.saveList();
        QCOMPARE(rulesFileBytes(), QByteArray("\ndd\ncc\nbb"));
        QCOMPARE(dlg.programSummary(), QStringLiteral("dd,cc,bb"));
    }

    void safariNeedsBothExecutables()
    {
        writeRules("safari.exe\n");
        ProgramDlg dlg;
        QCheckBox *safari = dlg.browserCheck(QStringLiteral("safariCheck"));
        // One of the two executables is not enough to check the box. The first click adds the
        // missing one, the second removes both, even the safari.exe that came from the file.
        QVERIFY(!safari->isChecked());
        safari->click();
        QVERIFY(dlg.containsProgram(QStringLiteral("WebKit2WebProcess.exe")));
        QVERIFY(dlg.containsProgram(QStringLiteral("safari.exe")));
        safari->click();
        QVERIFY(!dlg.containsProgram(QStringLiteral("safari.exe")));
        QVERIFY(!dlg.containsProgram(QStringLiteral("WebKit2WebProcess.exe")));
    }

    // OK with a list that names a browser only as it runs here keeps it.
    void localBrowserNameSurvivesOk()
    {
        writeRules("firefox\nfoo\n");
        ProgramDlg dlg;
        dlg.saveList();
        const QStringList saved = ProgramRules::namesFromText(QString::fromUtf8(rulesFileBytes()));
        QVERIFY2(saved.contains(QStringLiteral("firefox")), rulesFileBytes().constData());
        QVERIFY(saved.contains(QStringLiteral("foo")));
    }

    void uncheckingABrowserOnSaveRemovesIt()
    {
        writeRules("chrome.exe\nfoo\n");
        ProgramDlg dlg;
        // Unlike click(), setChecked emits no clicked signal, so a handler of clicked does not run
        // here. The entry has to be gone once saveList has written the file.
        dlg.browserCheck(QStringLiteral("chromeCheck"))->setChecked(false);
        dlg.saveList();
        QCOMPARE(rulesFileBytes(), QByteArray("\nfoo"));
    }

    void defaultThenCancelLeavesTheFile()
    {
        writeRules("only.exe");
        ProgramDlg dlg;
        QMetaObject::invokeMethod(&dlg, "on_defaultBtn_clicked");
        QVERIFY(dlg.programs().size() > 1);
        QMetaObject::invokeMethod(&dlg, "on_cancelBtn_clicked");
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QCOMPARE(rulesFileBytes(), QByteArray("only.exe"));
    }

    void missingRulesFileIsCopiedFromTheDefault()
    {
        QFile::remove(AppConfig::rulesFilePath());
        ProgramDlg dlg;
        QFile defaults(QStringLiteral("data/config/default_rules.txt"));
        QVERIFY(defaults.open(QIODevice::ReadOnly));
        QCOMPARE(rulesFileBytes(), defaults.readAll());
        QVERIFY(dlg.containsProgram(QStringLiteral("firefox")));
    }

    void removeButtonDeletesItsRow()
    {
        writeRules("aa\nbb\n");
        ProgramDlg dlg;
        auto *tree = dlg.findChild<QTreeWidget *>(QStringLiteral("programList"));
        QVERIFY(tree);
        QCOMPARE(tree->headerItem()->text(0), QStringLiteral("Name [2]"));
        // Row 0 is bb, the last name loaded. Its button is a widget set on column 1, and the
        // number in the header follows the row count.
        auto *button = qobject_cast<QAbstractButton *>(tree->itemWidget(tree->topLevelItem(0), 1));
        QVERIFY(button);
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("bb"));
        button->click();
        QCOMPARE(dlg.programs(), QStringList{QStringLiteral("aa")});
        QCOMPARE(tree->headerItem()->text(0), QStringLiteral("Name [1]"));
    }

    void summaryForDisplay_data()
    {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("shown");
        const QString zw(QChar(0x200B)), wj(QChar(0x2060));
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("one name") << "firefox"
                                  << "firefox";
        QTest::newRow("break after commas") << "a.exe,b.exe,c"
                                            << "a.exe," + zw + "b.exe," + zw + "c";
        QTest::newRow("hyphens hold") << "firefox-esr,google-chrome-stable"
                                      << "firefox-" + wj + "esr," + zw + "google-" + wj + "chrome-" + wj + "stable";
    }
    void summaryForDisplay()
    {
        QFETCH(QString, summary);
        QFETCH(QString, shown);
        QCOMPARE(ProgramRules::summaryForDisplay(summary), shown);
    }

    // Programs the module cannot reach carry a note next to their name,
    // whether they come from the rules file, a typed name or a browsed file.
    void notesNextToUnreachablePrograms()
    {
        QVERIFY2(QFile::exists(QStringLiteral("/bin/busybox")), "busybox-static is not installed");
        const QString setuid = data.filePath(QStringLiteral("helper-suid"));
        QFile::remove(setuid);
        QVERIFY(QFile::copy(QStringLiteral("/bin/busybox"), data.filePath(QStringLiteral("plain"))));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), setuid));
        QVERIFY(chmod(QFile::encodeName(setuid).constData(), 04755) == 0);

        writeRules("\nbusybox\ncurl\nfirefox.exe\nno-such-program-here");
        ProgramDlg dlg;
        QVERIFY(dlg.addProgram(QStringLiteral("helper-suid"), setuid));
        // A browsed static file outside PATH.
        QVERIFY(dlg.addProgram(QStringLiteral("plain"), data.filePath(QStringLiteral("plain"))));
        // Typed in the Add Program dialog: looked up on PATH.
        QTimer::singleShot(0, [&] {
            auto *select = qobject_cast<ProgramSelectDlg *>(QApplication::activeModalWidget());
            QVERIFY(select);
            select->findChild<QLineEdit *>(QStringLiteral("programEdit"))->setText(QStringLiteral("sh"));
            select->findChild<QAbstractButton *>(QStringLiteral("okBtn"))->click();
        });
        dlg.findChild<QAbstractButton *>(QStringLiteral("addBtn"))->click();
        QTimer::singleShot(0, [&] {
            auto *select = qobject_cast<ProgramSelectDlg *>(QApplication::activeModalWidget());
            QVERIFY(select);
            select->findChild<QLineEdit *>(QStringLiteral("programEdit"))->setText(QStringLiteral(" busybox "));
            select->findChild<QAbstractButton *>(QStringLiteral("okBtn"))->click();
        });
        dlg.removeProgram(QStringLiteral("busybox"));
        dlg.findChild<QAbstractButton *>(QStringLiteral("addBtn"))->click();

        const struct
        {
            const char *name;
            const char *note;
        } rows[] = {
            {"busybox", "cannot be redirected: statically linked"},
            {"plain", "cannot be redirected: statically linked"},
            {"helper-suid", "cannot be redirected: set-uid"},
            {"sh", ""},
            {"curl", ""},
            {"firefox.exe", ""},
            {"no-such-program-here", ""},
        };
        auto *tree = dlg.findChild<QTreeWidget *>(QStringLiteral("programList"));
        for (const auto &row : rows) {
            const QString name = QString::fromLatin1(row.name), note = QString::fromLatin1(row.note);
            QVERIFY2(dlg.containsProgram(name), row.name);
            QCOMPARE(dlg.programNote(name), note);
            QTreeWidgetItem *item = nullptr;
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                if (tree->topLevelItem(i)->text(0) == name)
                    item = tree->topLevelItem(i);
            }
            QVERIFY2(item, row.name);
            auto *label = qobject_cast<QLabel *>(tree->itemWidget(item, 0));
            QCOMPARE(label != nullptr, !note.isEmpty());
            if (label) {
                QVERIFY(label->text().contains(name));
                QVERIFY(label->text().contains(note));
                QCOMPARE(label->toolTip(), note);
            }
        }
        // The notes are shown only: the rules file keeps bare names.
        dlg.saveList();
        QCOMPARE(ProgramRules::namesFromText(QString::fromLocal8Bit(rulesFileBytes())), dlg.programs());

        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(saveWidgetShot(&dlg, QStringLiteral("programdlg-notes")));
    }

    // The dialog names this product, not another one.
    void textsNameThisProduct()
    {
        ProgramDlg dlg;
        QString all = dlg.windowTitle();
        for (const QLabel *label : dlg.findChildren<QLabel *>())
            all += label->text() + label->toolTip();
        QVERIFY(all.contains(QStringLiteral("redirected by Corvane Proxy Chain.")));
        QVERIFY2(!all.contains(QStringLiteral("Hushgate")), qPrintable(all));
    }
};

QTEST_MAIN(TstProgramDlg)
#include "tst_programdlg.moc"
