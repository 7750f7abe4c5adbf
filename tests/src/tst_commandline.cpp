// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandline.h"

#include <QProcess>
#include <QTest>

class TstCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void texts();
    void program_data();
    void program();
};

void TstCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("mentions");

    const int run = CommandLine::Run, help = CommandLine::ShowHelp, version = CommandLine::ShowVersion,
              bad = CommandLine::UsageError;
    QTest::newRow("nothing") << QStringList() << run << 0 << QString();
    QTest::newRow("--help") << QStringList{"--help"} << help << 0 << "--version";
    QTest::newRow("-h") << QStringList{"-h"} << help << 0 << "--help";
    QTest::newRow("--version") << QStringList{"--version"} << version << 0 << "Corvane Proxy Chain 1.0.0.1";
    QTest::newRow("-v") << QStringList{"-v"} << version << 0 << "1.0.0.1";
    QTest::newRow("help after a toolkit option") << QStringList{"-platform", "xcb", "--help"} << help << 0 << "";
    QTest::newRow("unknown long option") << QStringList{"--frobnicate"} << bad << 2 << "\"--frobnicate\"";
    QTest::newRow("unknown short option") << QStringList{"-x"} << bad << 2 << "\"-x\"";
    QTest::newRow("a stray argument") << QStringList{"firefox"} << bad << 2 << "\"firefox\"";
    QTest::newRow("help after an unknown option") << QStringList{"--nope", "--help"} << bad << 2 << "\"--nope\"";
    QTest::newRow("toolkit option with a value") << QStringList{"-platform", "offscreen"} << run << 0 << "";
    QTest::newRow("toolkit option, two dashes") << QStringList{"--style", "fusion"} << run << 0 << "";
    QTest::newRow("toolkit option, value after =") << QStringList{"-style=fusion"} << run << 0 << "";
    QTest::newRow("toolkit flag") << QStringList{"-reverse"} << run << 0 << "";
    QTest::newRow("a toolkit flag takes no value") << QStringList{"-reverse=1"} << bad << 2 << "\"-reverse=1\"";
    QTest::newRow("toolkit value option without its value") << QStringList{"-display"} << bad << 2 << "-display";
    QTest::newRow("the value is not read as an option") << QStringList{"-title", "--help"} << run << 0 << "";
    QTest::newRow("a lone dash") << QStringList{"-"} << bad << 2 << "\"-\"";
    QTest::newRow("prefix of a toolkit option") << QStringList{"-plat", "x"} << bad << 2 << "\"-plat\"";
}

void TstCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(int, exitCode);
    QFETCH(QString, mentions);

    arguments.prepend(QStringLiteral("/usr/bin/corvane-proxy-chain"));
    const CommandLine line = CommandLine::parse(arguments);
    QCOMPARE(int(line.action()), action);
    QCOMPARE(line.exitCode(), exitCode);
    QCOMPARE(line.text().isEmpty(), action == CommandLine::Run);
    QVERIFY2(line.text().contains(mentions), qPrintable(line.text()));
    if (action == CommandLine::UsageError)
        QVERIFY(line.text().endsWith(CommandLine::usageText()));
}

void TstCommandLine::texts()
{
    const QString help = CommandLine::helpText();
    QVERIFY(help.startsWith(QStringLiteral("Usage: corvane-proxy-chain")));
    QVERIFY(help.contains(QStringLiteral("-h, --help")));
    QVERIFY(help.contains(QStringLiteral("-v, --version")));
    QVERIFY(help.endsWith('\n'));
    QCOMPARE(CommandLine::versionText(), QStringLiteral("Corvane Proxy Chain 1.0.0.1\n"));
    // A short usage: one line.
    QCOMPARE(CommandLine::usageText().count('\n'), 1);
}

// The real program answers without a display, a window or the service.
void TstCommandLine::program_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << QByteArray("Usage: corvane-proxy-chain") << QByteArray();
    QTest::newRow("--version") << QStringList{"--version"} << 0 << QByteArray("Corvane Proxy Chain 1.0.0.1\n")
                               << QByteArray();
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << QByteArray()
                                    << QByteArray("Usage: corvane-proxy-chain [--help | --version]\n");
}

void TstCommandLine::program()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(CORVANE_PROGRAM_DIR "/corvane-proxy-chain"), arguments);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QByteArray stdoutText = program.readAllStandardOutput();
    const QByteArray stderrText = program.readAllStandardError();
    QVERIFY2(out.isEmpty() ? stdoutText.isEmpty() : stdoutText.contains(out), stdoutText.constData());
    QVERIFY2(err.isEmpty() ? stderrText.isEmpty() : stderrText.endsWith(err), stderrText.constData());
}

QTEST_GUILESS_MAIN(TstCommandLine)
#include "tst_commandline.moc"
