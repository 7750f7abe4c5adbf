// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/relaystatus.h"

#include "torcontrol/keywordtable.h"
#include "torcontrol/stringutil.h"

#include <QVarLengthArray>

#include <algorithm>

namespace {

// The blank-separated words of a line, empty ones dropped; no copies.
using Words = QVarLengthArray<QStringView, 12>;

// Calls f with a view of each word, so runs of blanks and blanks at either end yield nothing. The
// views are good only while the underlying string lives.
template <typename F> void forEachWord(QStringView line, F &&f)
{
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && line[i] == QLatin1Char(' '))
            ++i;
        const qsizetype start = i;
        while (i < n && line[i] != QLatin1Char(' '))
            ++i;
        if (i > start)
            f(line.mid(start, i - start));
    }
}

Words splitWords(QStringView line)
{
    Words words;
    forEachWord(line, [&words](QStringView word) { words.append(word); });
    return words;
}

struct Base64Table
{
    signed char value[128];
    Base64Table()
    {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // -1 marks characters outside the alphabet, which is why the element type must be signed.
        std::fill(value, value + 128, -1);
        for (int i = 0; i < 64; ++i)
            value[int(alphabet[i])] = static_cast<signed char>(i);
    }
};

int base64Value(ushort c)
{
    static const Base64Table table;
    // The table covers ASCII only; the range check has to come before the index.
    return c < 128 ? table.value[c] : -1;
}

// Base 64 (padding optional, other characters skipped) straight to upper-case hex.
QString base64ToHex(QStringView text)
{
    // Identities and digests are 20 or 32 bytes; longer input takes the slow road.
    char fixed[64];
    QByteArray grown;
    int size = 0;
    uint buffer = 0;
    int bits = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('='))
            break;
        const int value = base64Value(c.unicode());
        if (value < 0)
            continue;
        // Old bits simply shift out of the unsigned buffer; fewer than 8 are pending between
        // rounds. For "TWFu", T (19) and W (22) give 1238 with 12 bits, so the first byte is 1238
        // >> 4 = 0x4D and 4 bits remain. A 27-character identity holds 162 bits: 20 bytes, and the
        // last 2 bits are dropped.
        buffer = (buffer << 6) | uint(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            const char byte = char((buffer >> bits) & 0xff);
            if (size < int(sizeof fixed)) {
                fixed[size++] = byte;
            } else {
                // The first byte past the array moves all 64 stored ones over; from then on size
                // stays put and bytes go to grown.
                if (grown.isEmpty())
                    grown = QByteArray(fixed, size);
                grown += byte;
            }
        }
    }
    if (!grown.isEmpty())
        return tc::base16Encode(grown);
    return tc::base16Encode(fixed, size);
}

// The caller must make sure that pos + count lies within text. The value is written only when all
// the characters are digits.
bool readDigits(QStringView text, int pos, int count, int *value)
{
    int v = 0;
    for (int i = pos; i < pos + count; ++i) {
        const ushort c = text[i].unicode();
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

// "yyyy-MM-dd" and "HH:mm:ss" as a local time; invalid when malformed.
QDateTime readLocalTime(QStringView date, QStringView time)
{
    int y, mo, d, h, mi, s;
    // The lengths are tested first because the index accesses after them rely on short-circuit
    // evaluation.
    if (date.size() != 10 || time.size() != 8 || date[4] != QLatin1Char('-') || date[7] != QLatin1Char('-') ||
        time[2] != QLatin1Char(':') || time[5] != QLatin1Char(':') || !readDigits(date, 0, 4, &y) ||
        !readDigits(date, 5, 2, &mo) || !readDigits(date, 8, 2, &d) || !readDigits(time, 0, 2, &h) ||
        !readDigits(time, 3, 2, &mi) || !readDigits(time, 6, 2, &s))
        return QDateTime();
    // Every local-time conversion asks the C library for the time zone (a
    // file lookup each time), and tor gives all entries of a consensus the
    // same published time: remember the last one.
    thread_local int lastKey[6] = {-1, -1, -1, -1, -1, -1};
    thread_local QDateTime lastValue;
    const int key[6] = {y, mo, d, h, mi, s};
    // Parsed numbers are never negative, so the initial -1 key cannot match. Invalid dates are
    // remembered as well and come back as an invalid QDateTime.
    if (std::equal(key, key + 6, lastKey))
        return lastValue;
    const QDate day(y, mo, d);
    const QTime clock(h, mi, s);
    QDateTime value;
    if (day.isValid() && clock.isValid())
        value = QDateTime(day, clock, Qt::LocalTime);
    std::copy(key, key + 6, lastKey);
    lastValue = value;
    return value;
}

// A dotted quad (no leading zeros) as a number.
bool readIPv4(QStringView text, quint32 *address)
{
    quint32 ip = 0;
    int parts = 0;
    int value = -1;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u >= '0' && u <= '9') {
            if (value == 0)
                return false;
            value = (value < 0 ? 0 : value * 10) + (u - '0');
            if (value > 255)
                return false;
        } else if (u == '.' && value >= 0 && parts < 3) {
            ip = (ip << 8) | quint32(value);
            ++parts;
            value = -1;
        } else {
            return false;
        }
    }
    if (parts != 3 || value < 0)
        return false;
    *address = (ip << 8) | quint32(value);
    return true;
}

// The number of bytes base 64 text decodes to, as base64ToHex reads it.
int base64Bytes(QStringView text)
{
    int digits = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('='))
            break;
        if (base64Value(c.unicode()) >= 0)
            ++digits;
    }
    return digits * 6 / 8;
}

// An unsigned decimal number cut to 16 bits.
bool readPort(QStringView text, quint16 *port)
{
    bool ok = false;
    // Fails on text that is no number or exceeds 64 bits, not on a large port: 70000 passes as
    // 4464.
    const qulonglong value = text.toULongLong(&ok, 10);
    if (!ok)
        return false;
    *port = quint16(value & 0xffff);
    return true;
}

} // namespace

RelayStatus::RelayStatus(const QStringList &lines) : RelayStatus(lines, 0, int(lines.size()), false) {}

RelayStatus::RelayStatus(const QStringList &lines, int begin, int end, bool brief)
{
    for (int i = begin; i < end; ++i) {
        const QString &line = lines.at(i);
        if (line.startsWith(QLatin1String("r ")))
            parseRouterLine(line, brief);
        else if (line.startsWith(QLatin1String("s ")))
            parseFlagsLine(line, brief);
        else if (line.startsWith(QLatin1String("w ")))
            parseWeightLine(line);
    }
}

QHostAddress RelayStatus::address() const
{
    if (m_isIPv4)
        return QHostAddress(m_ipv4);
    return m_otherAddress.value_or(QHostAddress());
}

void RelayStatus::parseRouterLine(QStringView line, bool brief)
{
    // r nickname identity digest date time address orport dirport
    const Words words = splitWords(line);
    if (words.size() < 9)
        return;
    m_name = words[1].toString();
    m_id = base64ToHex(words[2]);
    if (m_id.isEmpty())
        return;
    if (brief ? base64Bytes(words[3]) == 0 : (m_descriptorDigest = base64ToHex(words[3])).isEmpty())
        return;
    const QDateTime published = readLocalTime(words[4], words[5]);
    if (!published.isValid())
        return;
    if (!brief)
        m_published = published;
    m_isIPv4 = readIPv4(words[6], &m_ipv4);
    if (!m_isIPv4) {
        // Anything but a plain dotted quad goes to the general parser.
        m_otherAddress = QHostAddress(words[6].toString());
        if (m_otherAddress->isNull())
            return;
    }
    if (!readPort(words[7], &m_orPort) || !readPort(words[8], &m_dirPort))
        return;
    m_valid = true;
}

void RelayStatus::parseFlagsLine(QStringView line, bool brief)
{
    // The first word is the "s" itself.
    if (brief) {
        forEachWord(line.mid(2), [this](QStringView word) {
            if (tc::keywordEquals(word, QLatin1String("Running"), Qt::CaseInsensitive))
                m_flags |= Running;
        });
        return;
    }
    forEachWord(line.mid(2), [this](QStringView word) { m_flags |= flagFromString(word); });
}

void RelayStatus::parseWeightLine(QStringView line)
{
    const Words words = splitWords(line);
    if (words.size() < 2)
        return;
    // The first key=value pair; its key is not examined.
    const QStringView pair = words[1];
    QVarLengthArray<QStringView, 4> parts;
    qsizetype start = 0;
    // Runs one step past the last character so that the final part is closed as well.
    for (qsizetype i = 0; i <= pair.size(); ++i) {
        if (i == pair.size() || pair[i] == QLatin1Char('=')) {
            if (i > start)
                parts.append(pair.mid(start, i - start));
            start = i + 1;
        }
    }
    // "w Bandwidth=123" gives two parts and a bandwidth of 123. Empty parts are dropped, so
    // "Bandwidth=" gives only one and the bandwidth stays as it was.
    if (parts.size() == 2)
        m_bandwidth = parts[1].toULongLong();
}

quint32 RelayStatus::flagFromString(QStringView word)
{
    static const tc::Keyword<quint32> table[] = {
        {"Authority", Authority}, {"BadExit", BadExit}, {"BadDirectory", BadDirectory},
        {"Exit", Exit},           {"Fast", Fast},       {"Guard", Guard},
        {"HSDir", HSDir},         {"Named", Named},     {"Stable", Stable},
        {"Running", Running},     {"Valid", Valid},     {"V2Dir", V2Dir},
        {"V3Dir", V3Dir}};
    // Compares without regard to case, the default of keywordValue(), so "running" also matches.
    return tc::keywordValue(table, word, quint32(0));
}
