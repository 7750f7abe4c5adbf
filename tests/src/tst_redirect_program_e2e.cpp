// SPDX-License-Identifier: GPL-3.0-or-later
// The whole redirection road with the real window: the program reaches
// Established on the test network, a listed curl started with the module
// fetches a page by host name through it, and the Connections page shows a
// "curl" row with the bytes it moved while the rate label moves.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "appconfig.h"
#include "mainwindow.h"
#include "redirect/sharedlayout.h"
#include "sharedblock.h"
#include "testnetprogram.h"

class TstRedirectProgramE2E : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void listedCurlShowsOnConnectionsPage();

private:
    QString fetch();
    QTemporaryDir tmp;
    TestnetProgram program;
    MainWindow *window = nullptr;
};

void TstRedirectProgramE2E::initTestCase()
{
    TESTNET_PROGRAM_PREPARE(program, "e2eredirect", tmp.path());
    window = program.openRedirectingWindow({"curl"});
    QVERIFY2(window, qPrintable(program.error));
}

void TstRedirectProgramE2E::cleanupTestCase()
{
    TestnetProgram::closeRedirectingWindow(window);
    program.cleanup();
}

QString TstRedirectProgramE2E::fetch()
{
    QProcess curl;
    curl.setProcessEnvironment(TestnetProgram::moduleEnvironment());
    curl.start("curl", {"-sS", "--max-time", "60", QStringLiteral("http://web.test:%1/").arg(program.webPort)});
    if (!curl.waitForFinished(90000))
        return QStringLiteral("curl did not finish");
    return QString::fromLocal8Bit(curl.readAllStandardOutput() + curl.readAllStandardError());
}

void TstRedirectProgramE2E::listedCurlShowsOnConnectionsPage()
{
    QTest::mouseClick(window->findChild<QPushButton *>("startBtn"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window->anonymityState(), int(AnonymityState::Established), 120000);
    QCOMPARE(configBlock(false)[CORVANE_CFG_CONNECTED], uchar(1));

    // The rate label, sampled all along.
    QStringList rates;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] { rates << window->findChild<QLabel *>("rateLabel")->text(); });
    sampler.start(100);

    // Through an exit relay, and the name resolved by tor (the machine has
    // no resolver that knows web.test).
    for (int i = 0; i < 3; ++i) {
        const QString page = fetch();
        QVERIFY2(page.startsWith(QLatin1String("you are 127.0.0.3")), qPrintable(page));
    }

    auto *list = window->findChild<QTreeWidget *>("connectionList");
    QTreeWidgetItem *row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = [&]() -> QTreeWidgetItem * {
                                 for (int i = 0; i < list->topLevelItemCount(); ++i) {
                                     if (list->topLevelItem(i)->text(0) == QLatin1String("curl"))
                                         return list->topLevelItem(i);
                                 }
                                 return nullptr;
                             }()) != nullptr,
                             20000);
    // Both directions moved bytes.
    QTRY_VERIFY_WITH_TIMEOUT(row->text(1) != QLatin1String("0 KB") && row->text(2) != QLatin1String("0 KB"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(
        rates.count() > 0 &&
            [&] {
                for (const QString &r : rates) {
                    if (r != QLatin1String("0 KB/s"))
                        return true;
                }
                return false;
            }(),
        10000);
    sampler.stop();

    QTest::mouseClick(window->findChild<QPushButton *>("stopBtn"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window->anonymityState(), int(AnonymityState::NotRunning), 30000);
}

QTEST_MAIN(TstRedirectProgramE2E)
#include "tst_redirect_program_e2e.moc"
