#pragma once

#include <QByteArray>
#include <QString>

// Sets this process's program up to run against the shared test network
// ($CORVANE_TESTNET_DIR): the program folder as working folder with the
// network's GeoIP.dat, blocks of its own (shmTag), a preload list in scratch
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

    Result prepare(const QByteArray &shmTag, const QString &scratchFolder);
    // Takes the network's GeoIP.dat out of the program folder again.
    void cleanup();

    QString error;
    QString net;
    QString webAddress;
    int webPort = 80;
};
