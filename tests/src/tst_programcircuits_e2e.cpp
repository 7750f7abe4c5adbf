// SPDX-License-Identifier: GPL-3.0-or-later
// One circuit per program, end to end: curl and wget, both listed and started
// with the module, fetch at the same time through the real window's tor. tor
// keeps their streams apart (the module names each program in its SOCKS
// credentials), so with the test network's four exits their exits differ at
// least once in ten tries, tor's stream-status shows them on different
// circuits, and the Connections page shows each program with its own chain.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "appconfig.h"
#include "controlclient.h"
#include "mainwindow.h"
#include "screens.h"
#include "testnetprogram.h"
#include "torlaunch.h"

namespace {

QString detailOf(QTreeWidget *list, const QString &program)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == program)
            return list->topLevelItem(i)->text(4);
    return QString();
}

QString chainOf(const QString &detail)
{
    const int at = detail.indexOf(QLatin1String(" Chain: "));
    return at < 0 ? QString() : detail.mid(at + 8);
}

} // namespace

class TstProgramCircuitsE2E : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void listedProgramsRideTheirOwnCircuits();
    void changeIpRenewsEveryProgramsCircuits();

private:
    QProcess *startListed(const QString &program);
    // curl and wget fetch at the same time; what each read, and the circuits
    // tor attached each one's streams to (by SOCKS user name).
    void closeCircuitsOf(const QHash<QString, QSet<QString>> &circuitsOf);
    void fetchBoth(QString *byCurl, QString *byWget, QHash<QString, QSet<QString>> *circuitsOf);
    ControlClient control;
    QTemporaryDir tmp;
    TestnetProgram program;
    MainWindow *window = nullptr;
};

void TstProgramCircuitsE2E::initTestCase()
{
    TESTNET_PROGRAM_PREPARE(program, "e2eprogramcircuits", tmp.path());
    window = program.openRedirectingWindow({"curl", "wget"});
    QVERIFY2(window, qPrintable(program.error));
}

void TstProgramCircuitsE2E::cleanupTestCase()
{
    TestnetProgram::closeRedirectingWindow(window);
    program.cleanup();
}

QProcess *TstProgramCircuitsE2E::startListed(const QString &name)
{
    auto *p = new QProcess(this);
    p->setProcessEnvironment(TestnetProgram::moduleEnvironment());
    const QString url = QStringLiteral("http://web.test:%1/").arg(program.webPort);
    if (name == QLatin1String("curl"))
        p->start("curl", {"-sS", "--max-time", "60", url});
    else
        p->start("wget", {"-q", "-O", "-", "--timeout=60", "--tries=1", url});
    return p;
}

void TstProgramCircuitsE2E::fetchBoth(QString *byCurl, QString *byWget, QHash<QString, QSet<QString>> *circuitsOf)
{
    control.events.clear();
    QProcess *curl = startListed("curl");
    QProcess *wget = startListed("wget");
    QVERIFY(curl->waitForFinished(90000) && wget->waitForFinished(90000));
    *byCurl = QString::fromLocal8Bit(curl->readAllStandardOutput() + curl->readAllStandardError());
    *byWget = QString::fromLocal8Bit(wget->readAllStandardOutput() + wget->readAllStandardError());
    delete curl;
    delete wget;
    QVERIFY2(byCurl->startsWith("you are 127.0.0.3"), qPrintable(*byCurl));
    QVERIFY2(byWget->startsWith("you are 127.0.0.3"), qPrintable(*byWget));

    control.collectEvents();
    static const QRegularExpression succeeded(
        QStringLiteral("^650 STREAM \\d+ SUCCEEDED (\\d+) .*SOCKS_USERNAME=\"([^\"]*)\""));
    circuitsOf->clear();
    for (const QString &e : control.events) {
        const QRegularExpressionMatch m = succeeded.match(e);
        if (m.hasMatch())
            (*circuitsOf)[m.captured(2)].insert(m.captured(1));
    }
    QVERIFY2(circuitsOf->contains("curl") && circuitsOf->contains("wget"),
             qPrintable(QStringList(circuitsOf->keys()).join(',')));
    QVERIFY2(!circuitsOf->value("curl").intersects(circuitsOf->value("wget")), "curl and wget shared a circuit");
}

// Tor keeps a program's circuit for its next streams: closing the circuits
// (and their conflux partners) makes the next try draw new paths.
void TstProgramCircuitsE2E::closeCircuitsOf(const QHash<QString, QSet<QString>> &circuitsOf)
{
    QSet<QString> ids;
    for (const QSet<QString> &set : circuitsOf)
        ids.unite(set);
    QSet<QString> confluxIds;
    const QStringList status = control.command(QStringLiteral("GETINFO circuit-status"));
    static const QRegularExpression conflux(QStringLiteral("CONFLUX_ID=(\\S+)"));
    for (const QString &line : status) {
        const QString id = line.section(' ', 0, 0);
        const QRegularExpressionMatch m = conflux.match(line);
        if (ids.contains(id) && m.hasMatch())
            confluxIds.insert(m.captured(1));
    }
    for (const QString &line : status) {
        const QString id = line.section(' ', 0, 0);
        const QRegularExpressionMatch m = conflux.match(line);
        if (ids.contains(id) || (m.hasMatch() && confluxIds.contains(m.captured(1))))
            control.command(QStringLiteral("CLOSECIRCUIT ") + id);
    }
}

void TstProgramCircuitsE2E::listedProgramsRideTheirOwnCircuits()
{
    QTest::mouseClick(window->findChild<QPushButton *>("startBtn"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window->anonymityState(), int(AnonymityState::Established), 120000);

    // Our own control connection sees the streams as tor does.
    QFile cookieFile(torCookieFile(AppConfig::dataFolder));
    QVERIFY(cookieFile.open(QIODevice::ReadOnly));
    QVERIFY(control.open(cookieFile.readAll()));
    QVERIFY(control.command("SETEVENTS STREAM").join(' ').contains("250 OK"));

    auto *list = window->findChild<QTreeWidget *>("connectionList");
    int exitsDiffered = 0, chainsDiffered = 0;
    QStringList seen;
    for (int attempt = 0; attempt < 10 && !(exitsDiffered && chainsDiffered); ++attempt) {
        QString byCurl, byWget;
        QHash<QString, QSet<QString>> circuitsOf;
        fetchBoth(&byCurl, &byWget, &circuitsOf);
        if (QTest::currentTestFailed())
            return;
        seen << byCurl.trimmed().section(' ', -1) + "/" + byWget.trimmed().section(' ', -1);
        if (byCurl != byWget)
            ++exitsDiffered;

        // The Connections page, after its next tick (every 1200 ms): both rows
        // with a chain.
        QTest::qWait(2500);
        QTRY_VERIFY_WITH_TIMEOUT(
            !chainOf(detailOf(list, "curl")).isEmpty() && !chainOf(detailOf(list, "wget")).isEmpty(), 10000);
        const QString curlChain = chainOf(detailOf(list, "curl"));
        const QString wgetChain = chainOf(detailOf(list, "wget"));
        QCOMPARE(curlChain.count(" -> "), 2);
        QCOMPARE(wgetChain.count(" -> "), 2);
        if (curlChain != wgetChain)
            ++chainsDiffered;
        closeCircuitsOf(circuitsOf);
    }
    QVERIFY2(exitsDiffered > 0, qPrintable("exits curl/wget: " + seen.join(' ')));
    QVERIFY2(chainsDiffered > 0, qPrintable("exits curl/wget: " + seen.join(' ')));

    // What a user sees: the page scrolled to the chains.
    QWidget *page = window->findChild<QWidget *>("tab_2");
    qobject_cast<QTabWidget *>(page->parentWidget()->parentWidget())->setCurrentWidget(page);
    list->resizeColumnToContents(4);
    window->resize(1200, window->height());
    QTest::qWait(200);
    list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
    QTest::qWait(200);
    QVERIFY(saveWidgetShot(window, "connections-program-chains"));
}

// NEWNYM makes every circuit tor has dirty: after Change IP both programs'
// next streams ride circuits none of them used before.
void TstProgramCircuitsE2E::changeIpRenewsEveryProgramsCircuits()
{
    QCOMPARE(window->anonymityState(), int(AnonymityState::Established));
    QString byCurl, byWget;
    QHash<QString, QSet<QString>> before, after;
    fetchBoth(&byCurl, &byWget, &before);
    if (QTest::currentTestFailed())
        return;
    auto *change = window->findChild<QPushButton *>("changeBtn");
    QTRY_VERIFY_WITH_TIMEOUT(change->isEnabled(), 30000);
    QTest::mouseClick(change, Qt::LeftButton);
    fetchBoth(&byCurl, &byWget, &after);
    if (QTest::currentTestFailed())
        return;
    const QSet<QString> used = before.value("curl") + before.value("wget");
    for (const QString &p : {QStringLiteral("curl"), QStringLiteral("wget")})
        QVERIFY2(!after.value(p).intersects(used), qPrintable(p + " kept a circuit over Change IP"));

    QTest::mouseClick(window->findChild<QPushButton *>("stopBtn"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window->anonymityState(), int(AnonymityState::NotRunning), 30000);
}

QTEST_MAIN(TstProgramCircuitsE2E)
#include "tst_programcircuits_e2e.moc"
