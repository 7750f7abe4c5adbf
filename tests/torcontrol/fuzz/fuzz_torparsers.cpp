// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target over the control-protocol parsers. The first byte picks
// the parser (and the local 8-bit encoding); the rest is the text.
#include "torcontrol/circuit.h"
#include "torcontrol/relaydescriptor.h"
#include "torcontrol/relaystatus.h"
#include "torcontrol/replyreader.h"
#include "torcontrol/stream.h"
#include "torcontrol/stringutil.h"
#include "torcontrol/torevents.h"

#include <QTextCodec>

#include <cstdint>
#include <cstdlib>

namespace {

// Empty pieces are kept, so the parsers meet blank lines too.
QStringList splitLines(const QString &text)
{
    return text.split(QLatin1Char('\n'));
}

// Feeds the text line by line as a connection would, and passes each complete reply on to the
// event handler.
void fuzzReplies(const QString &text)
{
    // Static, so its state carries over from one input to the next.
    static TorEvents events;
    ReplyReader reader;
    int start = 0;
    while (start < text.size()) {
        int end = text.indexOf(QLatin1Char('\n'), start);
        // The newline stays with its line, and a last line without one runs to the end: "a\nb"
        // gives "a\n" and "b". end is greater than start in both cases, so the loop moves on.
        end = end < 0 ? text.size() : end + 1;
        switch (reader.addLine(text.mid(start, end - start))) {
        case ReplyReader::Complete: {
            const ControlResponse reply = reader.takeResponse();
            (void)reply.toString();
            events.handleEvent(reply);
            break;
        }
        case ReplyReader::Invalid:
            // Starts afresh after a bad line, so the rest of the input is still parsed.
            reader.reset();
            break;
        case ReplyReader::NeedMoreLines:
            break;
        }
        start = end;
    }
    (void)reader.response().toString();
}

// Each line goes in twice, once as a plain 650 line and once as a 650 line that also carries
// itself as data, so both forms reach the handler in one reply.
void fuzzEvents(const QString &text)
{
    static TorEvents events;
    ControlResponse reply;
    for (const QString &line : splitLines(text)) {
        ResponseLine responseLine(QStringLiteral("650"), line);
        responseLine.appendData(line);
        reply.appendLine(ResponseLine(QStringLiteral("650"), line));
        reply.appendLine(responseLine);
    }
    events.handleEvent(reply);
}

// Quoting and then unquoting must give the text back. A mismatch aborts, which libFuzzer reports
// as a crash.
void checkQuoting(const QString &text)
{
    if (text.contains(QChar(0)))
        return;
    bool ok = false;
    const QString quoted = tc::quoteString(text);
    const QString back = tc::unquoteString(quoted, &ok);
    // Characters the local encoding cannot hold come back changed; a
    // round trip of what it can hold must be exact.
    if (QString::fromLocal8Bit(text.toLocal8Bit()) == text && (!ok || back != text))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Without a first byte there is no parser to pick.
    if (size < 1)
        return 0;
    // The top bit picks the encoding and the low four bits the parser; the other three are
    // ignored. 0x83 means Latin-1 and fuzzEvents().
    const uint8_t selector = data[0];
    static QTextCodec *const utf8 = QTextCodec::codecForName("UTF-8");
    static QTextCodec *const latin1 = QTextCodec::codecForName("ISO-8859-1");
    const bool useLatin1 = selector & 0x80;
    // Set before any parser runs, because the local 8-bit conversions, such as those in
    // checkQuoting(), follow this codec. It is set for each input, so none inherits the previous
    // choice.
    QTextCodec::setCodecForLocale(useLatin1 ? latin1 : utf8);
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const int length = int(size - 1);
    const QString text = useLatin1 ? QString::fromLatin1(bytes, length) : QString::fromUtf8(bytes, length);

    switch (selector & 0x0f) {
    case 0:
        fuzzReplies(text);
        break;
    case 1: {
        bool ok = false;
        (void)tc::unquoteString(text, &ok);
        // The raw text was just unquoted as it came, mostly malformed; this call covers the
        // well-formed side.
        checkQuoting(text);
        break;
    }
    case 2: {
        bool ok = false;
        (void)tc::parseKeyValues(text, &ok);
        break;
    }
    case 3:
        fuzzEvents(text);
        break;
    case 4: {
        const Circuit circuit(text);
        // Ids and names are parallel lists, one entry per hop, so their lengths must agree
        // whatever the text.
        if (circuit.hopIds().size() != circuit.hopNames().size())
            abort();
        break;
    }
    case 5:
        (void)Stream::fromString(text).isValid();
        break;
    case 6: {
        const RelayStatus status(splitLines(text));
        RelayDescriptor descriptor(true);
        // Covers the step that fills a descriptor from a status, with a status read from arbitrary
        // lines.
        descriptor.completeFromStatus(status);
        (void)descriptor.effectiveBandwidth();
        break;
    }
    case 7:
        (void)RelayDescriptor(splitLines(text), false).effectiveBandwidth();
        break;
    case 8:
        (void)RelayDescriptor(splitLines(text), true).onionKey();
        break;
    // Values 9 to 15 land here and use the raw bytes, not the decoded text.
    default:
        (void)tc::base16Encode(QByteArray(bytes, length));
        break;
    }
    return 0;
}
