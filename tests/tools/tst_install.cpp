// SPDX-License-Identifier: GPL-3.0-or-later
// cmake --install into a prefix of its own gives a working program: the
// launcher in bin/ starts the program installed beside it, which finds its
// shipped files from any working folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TstInstall : public QObject
{
    Q_OBJECT

private slots:
    void launcherStartsTheInstalledProgram();
};

void TstInstall::launcherStartsTheInstalledProgram()
{
    QTemporaryDir prefix, elsewhere;
    QVERIFY(prefix.isValid() && elsewhere.isValid());
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(CORVANE_CMAKE_COMMAND),
                  {"--install", QStringLiteral(CORVANE_BINARY_DIR), "--prefix", prefix.path()});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());

    const QString program = prefix.filePath("lib/corvane-proxy-chain/corvane-proxy-chain");
    QVERIFY(QFileInfo(program).isExecutable());
    const QString rules =
        qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Corvane Proxy Chain/data/config/rules.txt");
    QFile::remove(rules);

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVANE_SHM_TAG", "install" + QString::number(QCoreApplication::applicationPid()));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(elsewhere.path());
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(prefix.filePath("bin/corvane-proxy-chain"), QStringList());
    QVERIFY(p.waitForStarted(10000));
    struct Stop
    {
        QProcess &p;
        ~Stop()
        {
            p.terminate();
            if (!p.waitForFinished(5000))
                p.kill();
            p.waitForFinished(5000);
        }
    } stop{p};

    // The shipped default rules reach the data folder: the program found its
    // folder's data/ although started elsewhere.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(rules) || p.state() == QProcess::NotRunning, 30000);
    QVERIFY2(p.state() == QProcess::Running, "the launcher did not start a program that stays up");
    QVERIFY(QFile::exists(rules));
    QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(p.processId())).canonicalFilePath(),
             QFileInfo(program).canonicalFilePath());
}

QTEST_GUILESS_MAIN(TstInstall)
#include "tst_install.moc"
