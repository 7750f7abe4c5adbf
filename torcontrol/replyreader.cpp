// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/replyreader.h"

ReplyReader::Result ReplyReader::addLine(const QString &line)
{
    if (m_inData) {
        const QStringView bare = QStringView(line).trimmed();
        if (bare.size() == 1 && bare.at(0) == QLatin1Char('.')) {
            m_inData = false;
            m_response.appendLine(m_pending);
            m_pending = ResponseLine();
            // The line that opened a data block had "+", never a blank.
            return NeedMoreLines;
        }
        m_pending.appendData(line);
        return NeedMoreLines;
    }
    if (line.size() < 4)
        return Invalid;
    const QChar separator = line.at(3);
    ResponseLine responseLine(line.left(3), line.mid(4));
    const bool complete = separator == QLatin1Char(' ');
    if (separator == QLatin1Char('+') && !line.startsWith(QLatin1String("250+PROTOCOLINFO"))) {
        m_pending = responseLine;
        m_inData = true;
        return NeedMoreLines;
    }
    m_response.appendLine(responseLine);
    return complete ? Complete : NeedMoreLines;
}

ControlResponse ReplyReader::takeResponse()
{
    ControlResponse response = m_response;
    reset();
    return response;
}

void ReplyReader::reset()
{
    m_response = ControlResponse();
    m_pending = ResponseLine();
    m_inData = false;
}

bool ReplyReader::parseAll(const QString &text, QList<ControlResponse> *replies)
{
    ReplyReader reader;
    int start = 0;
    // Empty text never enters the loop and so counts as success.
    Result last = Complete;
    while (start < text.size()) {
        int end = text.indexOf(QLatin1Char('\n'), start);
        end = end < 0 ? text.size() : end + 1;
        last = reader.addLine(text.mid(start, end - start));
        start = end;
        if (last == Invalid)
            return false;
        if (last == Complete && replies)
            replies->append(reader.takeResponse());
    }
    return last == Complete;
}
