// SPDX-License-Identifier: GPL-3.0-or-later
// Each redirected program's own circuit, from the STREAM and CIRC events tor
// sends for its streams.
#include "programchains.h"

#include <QTest>

class TstProgramChains : public QObject
{
    Q_OBJECT

private slots:
    void circuitsFollowTheEvents_data();
    void circuitsFollowTheEvents();
};

// Events, one per line: "stream <status> <circuit> <user>" or
// "circ <status> <id>"; then what each program's circuit is.
void TstProgramChains::circuitsFollowTheEvents_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("programs");
    QTest::addColumn<QStringList>("circuits");
    QTest::newRow("two programs, two circuits") << QStringList{"stream NEW 0 curl", "stream SENTCONNECT 5 curl",
                                                               "stream SENTCONNECT 7 wget", "stream SUCCEEDED 7 wget"}
                                                << QStringList{"curl", "wget", "Curl"} << QStringList{"5", "7", ""};
    QTest::newRow("a new stream moves the program")
        << QStringList{"stream SUCCEEDED 5 curl", "stream REMAP 9 curl"} << QStringList{"curl"} << QStringList{"9"};
    QTest::newRow("closed circuit forgotten")
        << QStringList{"stream SUCCEEDED 5 curl", "stream SUCCEEDED 5 wget", "stream SUCCEEDED 6 git", "circ CLOSED 5"}
        << QStringList{"curl", "wget", "git"} << QStringList{"", "", "6"};
    QTest::newRow("failed circuit forgotten")
        << QStringList{"stream SENTCONNECT 5 curl", "circ FAILED 5"} << QStringList{"curl"} << QStringList{""};
    QTest::newRow("built circuit changes nothing")
        << QStringList{"stream SENTCONNECT 5 curl", "circ BUILT 5", "circ EXTENDED 8"} << QStringList{"curl"}
        << QStringList{"5"};
    QTest::newRow("streams without credentials are no program's")
        << QStringList{"stream SENTCONNECT 5 -"} << QStringList{"", "-"} << QStringList{"", ""};
    QTest::newRow("ends of streams keep the circuit") << QStringList{"stream SUCCEEDED 5 curl", "stream CLOSED 5 curl",
                                                                     "stream FAILED 0 curl", "stream DETACHED 0 curl"}
                                                      << QStringList{"curl"} << QStringList{"5"};
}

void TstProgramChains::circuitsFollowTheEvents()
{
    QFETCH(QStringList, events);
    QFETCH(QStringList, programs);
    QFETCH(QStringList, circuits);
    ProgramChains chains;
    int streamId = 1;
    for (const QString &event : events) {
        const QStringList f = event.split(' ');
        if (f[0] == "stream") {
            Stream stream = Stream::fromString(QString("%1 %2 %3 127.0.0.80:80").arg(streamId++).arg(f[1], f[2]));
            QVERIFY(stream.isValid());
            if (f[3] != "-")
                stream.setSocksUsername(f[3]);
            chains.addStream(stream);
        } else {
            const Circuit circuit(QString("%1 %2 $AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA~a").arg(f[2], f[1]));
            QVERIFY(circuit.isValid());
            chains.addCircuit(circuit);
        }
    }
    for (int i = 0; i < programs.size(); ++i)
        QCOMPARE(chains.circuitOf(programs[i]), circuits[i]);
}

QTEST_GUILESS_MAIN(TstProgramChains)
#include "tst_programchains.moc"
