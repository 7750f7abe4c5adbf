// SPDX-License-Identifier: GPL-3.0-or-later
// The redirect service's bookkeeping: feed slots in, traffic block out.
extern "C" {
#include "redirect/service/traffic.h"
}
#include "redirect/sharedlayout.h"

#include <QtEndian>
#include <QtTest>

#include <cstring>
#include <memory>
#include <set>

// Pids that alive() reports as ended. It is shared by the whole file, so init() empties it;
// otherwise a pid ended in one test would be dead in the next.
static std::set<uint32_t> g_dead;

// Handed to traffic_collect in place of a real process check. The second argument is ignored, so
// the pid alone decides.
static int alive(uint32_t pid, uint64_t)
{
    return g_dead.count(pid) ? 0 : 1;
}

class TstTraffic : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void processesOfOneProgramAddUp();
    void endedProcessesKeepTheirCounts();
    void rateIsBytesPerSecondOverEight();
    void countsStopAtTheTop();
    void recordsAreCapped();

private:
    corvane_feed_slot *slot(int i, uint32_t pid, const char *name);
    const unsigned char *record(int i) const
    {
        return m_block.data() + CORVANE_TRF_RECORDS + CORVANE_TRF_RECORD_SIZE * i;
    }
    int recordCount() const
    {
        return static_cast<int>(qFromLittleEndian<quint32>(m_block.data() + CORVANE_TRF_RECORD_COUNT));
    }

    std::unique_ptr<corvane_feed_block> m_feed;
    std::unique_ptr<traffic> m_traffic;
    std::vector<unsigned char> m_block;
};

void TstTraffic::init()
{
    m_feed.reset(new corvane_feed_block);
    memset(m_feed.get(), 0, sizeof *m_feed);
    traffic_prepare_feed(m_feed.get());
    m_traffic.reset(new traffic);
    memset(m_traffic.get(), 0, sizeof *m_traffic);
    m_block.assign(CORVANE_TRAFFIC_BLOCK_SIZE, 0);
    g_dead.clear();
}

corvane_feed_slot *TstTraffic::slot(int i, uint32_t pid, const char *name)
{
    corvane_feed_slot *s = &m_feed->entries[i];
    s->pid = pid;
    s->state = CORVANE_FEED_LIVE;
    strncpy(s->name, name, sizeof s->name - 1);
    return s;
}

void TstTraffic::processesOfOneProgramAddUp()
{
    slot(0, 100, "firefox")->tcp_recv = 1000;
    slot(3, 101, "curl")->tcp_sent = 7;
    corvane_feed_slot *s = slot(7, 102, "firefox");
    s->tcp_recv = 500;
    s->tcp_sent = 20;
    s->tcp_connects = 2;
    traffic_collect(m_traffic.get(), m_feed.get(), 1.0, alive);
    traffic_write(m_traffic.get(), m_block.data());

    QCOMPARE(recordCount(), 2);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(record(0))), QByteArray("firefox"));
    const unsigned char *c = record(0) + CORVANE_TRF_RECORD_NAME_BYTES;
    QCOMPARE(qFromLittleEndian<quint32>(c + CORVANE_CNT_TCP_FIRST), 1500u);
    QCOMPARE(qFromLittleEndian<quint32>(c + CORVANE_CNT_TCP_SECOND), 20u);
    QCOMPARE(qFromLittleEndian<quint32>(c + CORVANE_CNT_TCP_CONNECTIONS), 2u);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(record(1))), QByteArray("curl"));
    const unsigned char *t = m_block.data() + CORVANE_TRF_TOTALS;
    QCOMPARE(qFromLittleEndian<quint32>(t + CORVANE_CNT_TCP_FIRST), 1500u);
    QCOMPARE(qFromLittleEndian<quint32>(t + CORVANE_CNT_TCP_SECOND), 27u);
}

void TstTraffic::endedProcessesKeepTheirCounts()
{
    slot(0, 100, "curl")->tcp_recv = 1000;
    traffic_collect(m_traffic.get(), m_feed.get(), 1.0, alive);
    g_dead.insert(100);
    traffic_collect(m_traffic.get(), m_feed.get(), 1.0, alive);
    // The slot is free for the next process; the count stays with curl.
    QCOMPARE(m_feed->entries[0].pid, 0u);
    QCOMPARE(m_feed->entries[0].state, uint32_t(CORVANE_FEED_FREE));
    QCOMPARE(m_feed->entries[0].tcp_recv, uint64_t(0));
    slot(5, 200, "curl")->tcp_recv = 50;
    traffic_collect(m_traffic.get(), m_feed.get(), 1.0, alive);
    traffic_write(m_traffic.get(), m_block.data());
    QCOMPARE(recordCount(), 1);
    QCOMPARE(qFromLittleEndian<quint32>(record(0) + CORVANE_TRF_RECORD_NAME_BYTES + CORVANE_CNT_TCP_FIRST), 1050u);
}

void TstTraffic::rateIsBytesPerSecondOverEight()
{
    corvane_feed_slot *s = slot(0, 100, "curl");
    traffic_collect(m_traffic.get(), m_feed.get(), 1.0, alive);
    s->tcp_recv = 12000;
    s->tcp_sent = 4000;
    traffic_collect(m_traffic.get(), m_feed.get(), 2.0, alive);
    traffic_write(m_traffic.get(), m_block.data());
    const unsigned char *c = record(0) + CORVANE_TRF_RECORD_NAME_BYTES;
    // 16000 bytes in 2 s: 8000 B/s, shown as eight times 1000.
    QCOMPARE(qFromLittleEndian<quint32>(c + CORVANE_CNT_TCP_RATE), 1000u);
    QCOMPARE(qFromLittleEndian<quint32>(c + CORVANE_CNT_UDP_RATE), 0u);
    traffic_collect(m_traffic.get(), m_feed.get(), 1.0, alive);
    traffic_write(m_traffic.get(), m_block.data());
    QCOMPARE(qFromLittleEndian<quint32>(c + CORVANE_CNT_TCP_RATE), 0u);
}

void TstTraffic::countsStopAtTheTop()
{
    slot(0, 100, "curl")->tcp_recv = 0x1FFFFFFFFull;
    slot(1, 101, "curl")->tcp_sent = 0xFFFFFFFFull;
    slot(2, 102, "wget")->tcp_sent = 1;
    traffic_collect(m_traffic.get(), m_feed.get(), 1.0, alive);
    traffic_write(m_traffic.get(), m_block.data());
    QCOMPARE(qFromLittleEndian<quint32>(record(0) + CORVANE_TRF_RECORD_NAME_BYTES + CORVANE_CNT_TCP_FIRST),
             0xFFFFFFFFu);
    const unsigned char *t = m_block.data() + CORVANE_TRF_TOTALS;
    QCOMPARE(qFromLittleEndian<quint32>(t + CORVANE_CNT_TCP_SECOND), 0xFFFFFFFFu);
}

void TstTraffic::recordsAreCapped()
{
    for (int i = 0; i < CORVANE_FEED_SLOTS; ++i)
        slot(i, 1000 + i, qPrintable(QString("program-%1-with-a-long-name").arg(i)))->tcp_recv = 1;
    traffic_collect(m_traffic.get(), m_feed.get(), 1.0, alive);
    traffic_write(m_traffic.get(), m_block.data());
    QCOMPARE(recordCount(), CORVANE_TRF_MAX_RECORDS);
    const unsigned char *last = record(CORVANE_TRF_MAX_RECORDS - 1);
    QCOMPARE(last[CORVANE_TRF_RECORD_NAME_BYTES - 1], static_cast<unsigned char>(0));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(last)), QByteArray("program-511-with-a-long-name"));
}

QTEST_GUILESS_MAIN(TstTraffic)
#include "tst_traffic.moc"
