// SPDX-License-Identifier: GPL-3.0-or-later
// What the user sees when settings cannot be saved or cannot be read: the
// real dialogs on a full or read-only disk, and the real program starting
// with a damaged settings file.
#include "screens.h"
#include "tmpfsmount.h"

#include "appconfig.h"
#include "programdlg.h"
#include "settingdlg.h"

#include "common/platform/namedmutex.h"
#include "common/platform/sharedmemory.h"
#include "common/utils.h"
#include "redirect/sharedlayout.h"
#include "tests/common/filehelpers.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

static QString g_mountProblem;

namespace {

const QByteArray OldSettings("<Vars>\n <ExitNodes>{de}</ExitNodes>\n <minispeed>0.5</minispeed>\n</Vars>\n");

// Closes every message box the program shows, keeping its text; the first
// one is photographed.
class BoxWatcher : public QObject
{
public:
    explicit BoxWatcher(const QString &shot) : m_shot(shot)
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            if (texts.isEmpty() && !m_shot.isEmpty())
                saveWidgetShot(box, m_shot);
            texts << box->text();
            box->button(QMessageBox::Ok)->click();
        });
        m_poll.start(50);
    }
    QStringList texts;

private:
    QTimer m_poll;
    QString m_shot;
};

// Top-level window titles on the display.
QStringList windowTitles()
{
    QProcess tree;
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    tree.waitForFinished(10000);
    QStringList titles;
    for (const QString &line : QString::fromUtf8(tree.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const int open = line.indexOf(QLatin1String(" \""));
        const int close = line.indexOf(QLatin1String("\":"), open);
        if (open >= 0 && close > open)
            titles << line.mid(open + 2, close - open - 2);
    }
    return titles;
}

} // namespace

class TstSettingsFaultsWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void settingDialogOnBrokenDisk_data();
    void settingDialogOnBrokenDisk();
    void programListToldOnce();
    void programTellsWhichFileWasSetAside();

private:
    void mountData();

    QTemporaryDir m_dir;
    TmpfsMount *m_mount = nullptr;
};

void TstSettingsFaultsWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    AppConfig::fillDefaults();
    QApplication::setApplicationName(QStringLiteral("Corvane Proxy Chain"));
}

void TstSettingsFaultsWindow::cleanup()
{
    delete m_mount;
    m_mount = nullptr;
}

void TstSettingsFaultsWindow::mountData()
{
    AppConfig::dataFolder = m_dir.filePath(QStringLiteral("data"));
    m_mount = new TmpfsMount(AppConfig::dataFolder, 64);
    QVERIFY(m_mount->mount());
    writeBytes(AppConfig::appSettingsPath(), OldSettings);
    writeBytes(AppConfig::rulesFilePath(), "\ncurl\nwget");
    QVERIFY(AppConfig::loadAppSettings());
}

void TstSettingsFaultsWindow::settingDialogOnBrokenDisk_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("expected");
    QTest::newRow("full") << false
                          << QStringLiteral(
                                 "Settings could not be saved: No space left on device.\n"
                                 "The previous file %1 is unchanged; the changes apply until the program ends.");
    QTest::newRow("read-only") << true
                               << QStringLiteral(
                                      "Settings could not be saved: the folder %1 is read-only "
                                      "(Read-only file system).\n"
                                      "The file there is unchanged; the changes apply until the program ends.");
}

void TstSettingsFaultsWindow::settingDialogOnBrokenDisk()
{
    QFETCH(bool, readOnly);
    QFETCH(QString, expected);
    MOUNTED_STEP(g_mountProblem, mountData());
    QVERIFY(readOnly ? m_mount->setReadOnly(true) : m_mount->fill());
    const QString shot = readOnly ? QStringLiteral("settings-readonly") : QStringLiteral("settings-full");
    BoxWatcher boxes(shot);
    for (int round = 0; round < 2; ++round) {
        SettingDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        namedChild<QLineEdit>(&dlg, "proxyHostName")->setText(QStringLiteral("10.9.9.9"));
        namedChild<QPushButton>(&dlg, "okBtn")->click();
        QTest::qWait(200);
    }
    // Told once, in words, although OK was pressed twice.
    QCOMPARE(boxes.texts, QStringList{expected.arg(readOnly ? AppConfig::dataFolder : AppConfig::appSettingsPath())});
    QCOMPARE(readBytes(AppConfig::appSettingsPath()), OldSettings);

    // Room again: the next OK saves, and the file before it is the backup.
    if (readOnly)
        QVERIFY(m_mount->setReadOnly(false));
    m_mount->drain();
    SettingDlg dlg;
    namedChild<QPushButton>(&dlg, "okBtn")->click();
    QVERIFY(readBytes(AppConfig::appSettingsPath()).contains("10.9.9.9"));
    QCOMPARE(readBytes(AppConfig::appSettingsPath() + QStringLiteral(".bak")), OldSettings);
    QCOMPARE(boxes.texts.size(), 1);
}

void TstSettingsFaultsWindow::programListToldOnce()
{
    MOUNTED_STEP(g_mountProblem, mountData());
    QVERIFY(m_mount->fill());
    BoxWatcher boxes{QString()};
    ProgramDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // The list writes the settings and the rules file: two failures, one message.
    namedChild<QPushButton>(&dlg, "okBtn")->click();
    QTest::qWait(200);
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts.first().startsWith(QLatin1String("Settings could not be saved: No space left on device.")),
             qPrintable(boxes.texts.first()));
    QCOMPARE(readBytes(AppConfig::appSettingsPath()), OldSettings);
    QCOMPARE(readBytes(AppConfig::rulesFilePath()), QByteArray("\ncurl\nwget"));
}

void TstSettingsFaultsWindow::programTellsWhichFileWasSetAside()
{
    const QString data = userBaseFolder(QStringLiteral("Corvane Proxy Chain")) + QStringLiteral("/data");
    const QString settings = data + QStringLiteral("/appconfig.xml");
    const QByteArray damaged = "<Vars><minispeed>0.2</minispeed>" + QByteArray("<n>").repeated(200000);
    writeBytes(settings, damaged);
    writeBytes(settings + QStringLiteral(".bak"), OldSettings);

    // Shared blocks of its own; a held service lock keeps it from launching
    // the redirect service.
    qputenv(CORVANE_SHM_TAG_ENV, "faults" + QByteArray::number(QCoreApplication::applicationPid()));
    NamedMutex service(CORVANE_SERVICE_MUTEX_NAME);
    QVERIFY(service.create());
    // A box of an earlier case still on the display would carry the same
    // title: only a new one is the program's.
    const QString title = QStringLiteral("Corvane Proxy Chain Message");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(100);
    const int earlier = windowTitles().count(title);
    QProcess program;
    program.setProgram(QStringLiteral(CORVANE_PROGRAM_DIR "/corvane-proxy-chain"));
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start();
    QVERIFY(program.waitForStarted());
    const bool shown = QTest::qWaitFor([&] { return windowTitles().count(title) > earlier; }, 60000);
    saveScreenShot(QStringLiteral("settings-damaged-start"));
    ::kill(pid_t(program.processId()), SIGTERM);
    if (!program.waitForFinished(10000)) {
        ::kill(pid_t(program.processId()), SIGKILL);
        program.waitForFinished();
    }
    QVERIFY2(shown, qPrintable(windowTitles().join(QLatin1Char('\n'))));

    // The damaged file is kept beside, untouched.
    const QStringList aside =
        QDir(data).entryList({QStringLiteral("appconfig.xml.damaged-*")}, QDir::Files | QDir::Hidden);
    QVERIFY2(aside.size() == 1,
             qPrintable(QStringLiteral("%1 holds: %2")
                            .arg(data, QDir(data)
                                           .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                                           .join(QStringLiteral(", ")))));
    QCOMPARE(readBytes(data + QLatin1Char('/') + aside.first()), damaged);
    QCOMPARE(readBytes(settings + QStringLiteral(".bak")), OldSettings);
}

int main(int argc, char *argv[])
{
    // Before any thread exists: a mount namespace cannot be entered later.
    g_mountProblem = TmpfsMount::enterPrivateMounts();
    QApplication app(argc, argv);
    TstSettingsFaultsWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsfaultswindow.moc"
