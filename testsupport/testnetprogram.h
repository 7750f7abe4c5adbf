// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class MainWindow;

// Sets this process's program up to run against the shared test network
// ($CORVANE_TESTNET_DIR): the program folder as working folder with the
// network's GeoIP.dat, blocks of its own (tagged with tagPrefix and this
// process's id, so that concurrent runs never meet), a preload list in scratch
// that names the module, and settings that launch the network's tor client
// and probe its web server.
class TestnetProgram
{
public:
    enum Result
    {
        Ready,
        NoNetwork, // the caller skips
        Failed
    };

    // tagPrefix: letters and digits.
    Result prepare(const QByteArray &tagPrefix, const QString &scratchFolder);
    // Takes the network's GeoIP.dat out of the program folder again.
    void cleanup();
    // Starts the redirect service from the program folder (a test's
    // executable lives elsewhere) and waits for its mutex; false with error
    // set when it does not come. The window's own call then finds it running.
    bool launchRedirectService();

    // Lists programs in the rules, shows the real window and starts the
    // redirect service from the program folder; null (error set) on trouble.
    MainWindow *openRedirectingWindow(const QStringList &programs);
    // Ends the service that window keeps (through its handle) and the window.
    static void closeRedirectingWindow(MainWindow *window);
    // What a listed program is started with: the module preloaded.
    static QProcessEnvironment moduleEnvironment();

    QString error;
    QString net;
    QString webAddress;
    int webPort = 80;
};

// In a test function: prepares program, skips without a network, fails on
// any other trouble.
#define TESTNET_PROGRAM_PREPARE(program, tagPrefix, scratchFolder)                                                     \
    do {                                                                                                               \
        const TestnetProgram::Result prepared = (program).prepare((tagPrefix), (scratchFolder));                       \
        if (prepared == TestnetProgram::NoNetwork)                                                                     \
            QSKIP(qPrintable((program).error));                                                                        \
        if (prepared == TestnetProgram::Failed)                                                                        \
            QFAIL(qPrintable((program).error));                                                                        \
    } while (false)
