// SPDX-License-Identifier: GPL-3.0-or-later
// Parses a synthetic 10,000-relay network status (the way the controller
// does) and 10,000 microdescriptors, shaped like what tor 0.4.9 answers to
// GETINFO ns/all and md/all.
#include "benchstats.h"
#include "samples.h"
#include "torcontrol/relaydescriptor.h"
#include "torcontrol/relaystatus.h"
#include "torcontrol/replyreader.h"
#include "torcontrol/torcontrol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const int relayCount = 10000;
// Odd, so that medianMs finds a true middle sample.
const int rounds = 9;

// The length without padding is what the record lines need: 20 bytes give 27 characters, 32 bytes
// give 43.
QString base64Of(QRandomGenerator &random, int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char &c : raw)
        c = char(random.bounded(256));
    return QString::fromLatin1(raw.toBase64(QByteArray::OmitTrailingEquals));
}

// The data lines of an ns/all answer: r, a (some), s, w, p per relay. Tor
// writes the same published time into every entry; distinctDates gives each
// its own instead, the worst case for the date conversion.
QStringList networkStatusLines(bool distinctDates)
{
    // The fixed seed gives the same lines on each run, so timings of different builds compare the
    // same input.
    QRandomGenerator random(4711);
    static const char *flagSets[] = {
        "Fast Running Valid",
        "Fast Guard Running Stable V2Dir Valid",
        "Exit Fast Guard HSDir Running Stable V2Dir Valid",
        "Exit Fast Running Stable V2Dir Valid",
        "Fast HSDir Running Stable V2Dir Valid",
        "Running Valid",
        "Fast Running StaleDesc V2Dir Valid",
        "BadExit Exit Fast Running Valid",
    };
    QStringList lines;
    // Five is the most lines one relay can add (r, a, s, w, p), so the list does not grow while it
    // is filled.
    lines.reserve(relayCount * 5);
    for (int i = 0; i < relayCount; ++i) {
        // The distinct dates draw from the same generator, four numbers per relay, so the
        // addresses, flags and other values after them also differ from those of the fixed-date
        // list.
        const QString published = !distinctDates ? QStringLiteral("2038-01-01 00:00:00")
                                                 : QStringLiteral("2026-12-%1 %2:%3:%4")
                                                       .arg(1 + random.bounded(18), 2, 10, QLatin1Char('0'))
                                                       .arg(random.bounded(24), 2, 10, QLatin1Char('0'))
                                                       .arg(random.bounded(60), 2, 10, QLatin1Char('0'))
                                                       .arg(random.bounded(60), 2, 10, QLatin1Char('0'));
        const QString address = QStringLiteral("%1.%2.%3.%4")
                                    .arg(1 + random.bounded(223))
                                    .arg(random.bounded(256))
                                    .arg(random.bounded(256))
                                    .arg(1 + random.bounded(254));
        const bool dir = random.bounded(3) == 0;
        // The arg call with four values fills %2 to %5 in one step, after the index took %1; the
        // two ports then take %6 and %7. About one relay in three gets a directory port, the
        // others 0.
        lines << QStringLiteral("r relay%1 %2 %3 %4 %5 %6 %7")
                     .arg(i)
                     .arg(base64Of(random, 20), base64Of(random, 20), published, address)
                     .arg(random.bounded(2) ? 9001 : 443)
                     .arg(dir ? 9030 : 0);
        // The index in hex is the last address group. The highest, 9999, is 270f and still fits
        // the four digits a group may have.
        if (random.bounded(4) == 0)
            lines << QStringLiteral("a [2001:db8::%1]:9001").arg(i, 0, 16);
        // The bound must match the number of entries in flagSets, since the result is used as an
        // index without a check.
        lines << QStringLiteral("s ") + QLatin1String(flagSets[random.bounded(8)]);
        lines << QStringLiteral("w Bandwidth=%1").arg(random.bounded(1, 120000));
        lines << (random.bounded(5) == 0 ? QStringLiteral("p accept 20-23,43,53,79-81,88,110,143,194,220,389,443")
                                         : QStringLiteral("p reject 1-65535"));
    }
    return lines;
}

// Writes eight lines per relay, plus a family line for about one in six and a policy line for
// about one in five. That averages below the nine reserved.
QStringList microdescriptorLines()
{
    QRandomGenerator random(815);
    QStringList lines;
    lines.reserve(relayCount * 9);
    for (int i = 0; i < relayCount; ++i) {
        lines << QStringLiteral("onion-key") << QStringLiteral("-----BEGIN RSA PUBLIC KEY-----");
        // 140 bytes become 187 base64 characters, which the loop cuts into lines of 64, 64 and 59.
        const QString key = base64Of(random, 140);
        for (int at = 0; at < key.size(); at += 64)
            lines << key.mid(at, 64);
        lines << QStringLiteral("-----END RSA PUBLIC KEY-----");
        lines << QStringLiteral("ntor-onion-key ") + base64Of(random, 32);
        if (random.bounded(6) == 0)
            lines << QStringLiteral("family $%1 $%2").arg(base64Of(random, 20), base64Of(random, 20));
        if (random.bounded(5) == 0)
            lines << QStringLiteral("p accept 80,443");
        lines << QStringLiteral("id ed25519 ") + base64Of(random, 32);
    }
    return lines;
}

// Cuts the flat list into one descriptor per "onion-key" line. The comparison is with the whole
// line, so "ntor-onion-key ..." does not start a new one.
QList<RelayDescriptor> parseMicrodescriptors(const QStringList &lines)
{
    QList<RelayDescriptor> descriptors;
    descriptors.reserve(lines.size() / 8);
    int start = 0;
    for (int i = 1; i <= lines.size(); ++i) {
        if (i == lines.size() || lines.at(i) == QLatin1String("onion-key")) {
            descriptors << RelayDescriptor(lines.mid(start, i - start), true);
            start = i;
        }
    }
    return descriptors;
}

// Frames the lines as a control-port data reply: "250+" opens the block, a lone "." ends it and
// "250 OK" completes the answer. Lines go in without dot escaping, which holds as long as none
// begins with a dot; the network status lines begin with r, a, s, w or p.
QString wireText(const QString &keyword, const QStringList &lines)
{
    QString text = QStringLiteral("250+") + keyword + QStringLiteral("=\r\n");
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    text += QStringLiteral(".\r\n250 OK\r\n");
    return text;
}

template <typename F> double medianMs(F &&work)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return median(times);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    const QStringList ns = networkStatusLines(false);
    int valid = 0;
    const double nsMs = medianMs([&]() { valid = TorControl::parseNetworkStatus(ns).size(); });
    if (valid != relayCount) {
        std::fprintf(stderr, "parsed %d of %d relays\n", valid, relayCount);
        return 1;
    }
    bench::figure("networkstatus_parse_ms", nsMs, "ms");

    // The same answer from its text on the wire: reply grammar, then records.
    const QString nsText = wireText(QStringLiteral("ns/all"), ns);
    const double nsWireMs = medianMs([&]() {
        QList<ControlResponse> replies;
        ReplyReader::parseAll(nsText, &replies);
        valid = TorControl::parseNetworkStatus(replies.value(0).getData()).size();
    });
    if (valid != relayCount)
        return 1;
    bench::figure("networkstatus_reply_parse_ms", nsWireMs, "ms");

    // The records alone, from entries cut beforehand.
    QList<QStringList> entries;
    for (const QString &line : ns) {
        if (line.startsWith(QLatin1String("r ")))
            entries << QStringList();
        entries.last() << line;
    }
    const double entriesMs = medianMs([&]() {
        valid = 0;
        for (const QStringList &entry : entries)
            valid += RelayStatus(entry).isValid() ? 1 : 0;
    });
    if (valid != relayCount)
        return 1;
    bench::figure("relaystatus_records_parse_ms", entriesMs, "ms");

    const QStringList nsDated = networkStatusLines(true);
    const double nsDatedMs = medianMs([&]() { valid = TorControl::parseNetworkStatus(nsDated).size(); });
    if (valid != relayCount)
        return 1;
    bench::figure("networkstatus_distinct_dates_parse_ms", nsDatedMs, "ms");

    const QStringList md = microdescriptorLines();
    int count = 0;
    const double mdMs = medianMs([&]() { count = parseMicrodescriptors(md).size(); });
    if (count != relayCount) {
        std::fprintf(stderr, "parsed %d of %d microdescriptors\n", count, relayCount);
        return 1;
    }
    bench::figure("microdesc_parse_ms", mdMs, "ms");
    return 0;
}
