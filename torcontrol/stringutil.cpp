// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/stringutil.h"

#include "common/qtcompat.h"

#include <QChar>

namespace tc {

namespace {

// Gives -1 for a character that is no hex digit, which the caller must test before combining two
// digits.
int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

bool isOctalDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '7';
}

} // namespace

QString quoteString(const QString &s)
{
    const QByteArray bytes = qtcompat::toLocal8Bit(s);
    // With any local encoding but Latin-1 (UTF-8 here) the bytes above 127
    // must not be reinterpreted as Latin-1 characters, or the text reaches tor
    // double-encoded.
    const bool latin1 = qtcompat::localIsLatin1();
    QByteArray out;
    out.reserve(bytes.size() + 2);
    out += '"';
    for (const char ch : bytes) {
        const uchar b = static_cast<uchar>(ch);
        switch (b) {
        case '\t':
            out += "\\t";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        default:
            break;
        }
        const bool printable = QChar::isPrint(uint(b)) && b != 127 && (b < 128 || latin1);
        if (printable) {
            out += ch;
        } else {
            // Always three digits: "\\1" before a digit would read as another byte.
            out += '\\';
            out += char('0' + (b >> 6));
            out += char('0' + ((b >> 3) & 7));
            out += char('0' + (b & 7));
        }
    }
    out += '"';
    return QString::fromLatin1(out);
}

QString unquoteString(const QString &s, bool *ok)
{
    if (ok)
        *ok = false;
    const int n = s.size();
    if (n < 2 || !s.startsWith(QLatin1Char('"')) || !s.endsWith(QLatin1Char('"')))
        return QString();
    if (s.endsWith(QLatin1String("\\\"")) && !s.endsWith(QLatin1String("\\\\\"")))
        return QString();
    if (n == 2) {
        if (ok)
            *ok = true;
        return QString();
    }

    const bool latin1 = qtcompat::localIsLatin1();
    const int end = n - 1; // index of the closing quote
    QByteArray bytes;
    bytes.reserve(n);
    QString literal; // characters above 127 waiting for their local encoding
    auto flushLiteral = [&]() {
        if (!literal.isEmpty()) {
            bytes += qtcompat::toLocal8Bit(literal);
            literal.clear();
        }
    };
    auto addChar = [&](QChar c) {
        const ushort u = c.unicode();
        if (u < 128) {
            flushLiteral();
            bytes += char(u);
        } else if (latin1) {
            bytes += u <= 0xff ? char(u) : '\0';
        } else {
            literal += c;
        }
    };
    auto addByte = [&](int b) {
        flushLiteral();
        bytes += char(b);
    };

    for (int i = 1; i < end; ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('"'))
            return QString();
        if (c != QLatin1Char('\\')) {
            addChar(c);
            continue;
        }
        if (i + 1 >= end) {
            // A lone backslash before the closing quote: the quote was escaped.
            return QString();
        }
        const QChar e = s.at(++i);
        switch (e.unicode()) {
        case 'n':
            addByte('\n');
            break;
        case 'r':
            addByte('\r');
            break;
        case 't':
            addByte('\t');
            break;
        case 'x': {
            if (i + 2 >= end)
                return QString();
            const int hi = hexValue(s.at(i + 1));
            const int lo = hexValue(s.at(i + 2));
            if (hi < 0 || lo < 0)
                return QString();
            addByte(hi * 16 + lo);
            i += 2;
            break;
        }
        default:
            if (e.unicode() >= '0' && e.unicode() <= '9') {
                if (i + 2 >= end)
                    return QString();
                if (!isOctalDigit(e) || !isOctalDigit(s.at(i + 1)) || !isOctalDigit(s.at(i + 2)))
                    return QString();
                const int value =
                    (e.unicode() - '0') * 64 + (s.at(i + 1).unicode() - '0') * 8 + (s.at(i + 2).unicode() - '0');
                if (value > 255)
                    return QString();
                addByte(value);
                i += 2;
            } else {
                addChar(e);
            }
            break;
        }
    }
    flushLiteral();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    if (ok)
        *ok = true;
    return qtcompat::fromLocal8Bit(bytes);
}

// A word without "=" becomes a key with an empty value, and a repeated key keeps its last value.
// For example, A=1 B C="x y" gives A "1", B "" and C "x y". The early returns leave *ok false.
QHash<QString, QString> parseKeyValues(const QString &s, bool *ok)
{
    QHash<QString, QString> pairs;
    if (ok)
        *ok = false;
    const int n = s.size();
    int i = 0;
    for (;;) {
        while (i < n && s.at(i).isSpace())
            ++i;
        if (i >= n)
            break;
        const int keyStart = i;
        while (i < n && !s.at(i).isSpace() && s.at(i) != QLatin1Char('='))
            ++i;
        const QString key = s.mid(keyStart, i - keyStart);
        QString value;
        if (i < n && s.at(i) == QLatin1Char('=')) {
            ++i;
            if (i < n && s.at(i) == QLatin1Char('"')) {
                const int valueStart = i++;
                // Up to and including the next unescaped quote, or the rest.
                while (i < n) {
                    const QChar c = s.at(i);
                    if (c == QLatin1Char('\\')) {
                        if (i + 1 >= n)
                            return {};
                        // Skips the backslash and the character after it, so that an escaped quote
                        // does not end the value.
                        i += 2;
                        continue;
                    }
                    ++i;
                    if (c == QLatin1Char('"'))
                        break;
                }
                bool unquoted = false;
                // If the closing quote is missing, the rest of the input arrives here and
                // unquoteString refuses it.
                value = unquoteString(s.mid(valueStart, i - valueStart), &unquoted);
                if (!unquoted)
                    return {};
            } else {
                const int valueStart = i;
                while (i < n && !s.at(i).isSpace())
                    ++i;
                value = s.mid(valueStart, i - valueStart);
            }
        }
        pairs.insert(key, value);
    }
    if (ok)
        *ok = true;
    return pairs;
}

QString base16Encode(const QByteArray &bytes)
{
    return base16Encode(bytes.constData(), bytes.size());
}

QString base16Encode(const char *bytes, int size)
{
    static const char digits[] = "0123456789ABCDEF";
    QString out(size * 2, Qt::Uninitialized);
    QChar *p = out.data();
    for (int i = 0; i < size; ++i) {
        // The shift needs an unsigned value; a negative char would index before the table.
        const uchar b = static_cast<uchar>(bytes[i]);
        *p++ = QLatin1Char(digits[b >> 4]);
        *p++ = QLatin1Char(digits[b & 0xf]);
    }
    return out;
}

// The fixed false lets a caller store the message and fail in one return statement.
bool setError(QString *errmsg, const QString &text)
{
    if (errmsg)
        *errmsg = text;
    return false;
}

} // namespace tc
