// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "torcontrol/controlresponse.h"

#include <QString>

// Groups the lines read from the control port into replies. Feed it every
// line as read, CR LF included; it says when a reply is complete.
//
//   ReplyReader reader;
//   while (readLine(&line)) {
//       switch (reader.addLine(line)) {
//       case ReplyReader::Complete: reply = reader.takeResponse(); ...
//       case ReplyReader::Invalid: error "Invalid control reply. [line]", reader.reset()
//       case ReplyReader::NeedMoreLines: continue
//       }
//   }
class ReplyReader
{
public:
    enum Result
    {
        NeedMoreLines,
        Complete,
        Invalid
    };

    Result addLine(const QString &line);
    // True while the lines fed belong to a data block.
    bool inDataBlock() const { return m_inData; }
    ControlResponse response() const { return m_response; }
    // Hands over the reply read so far and starts a new one.
    ControlResponse takeResponse();
    void reset();

    // Reads every reply in text (lines separated by LF or CR LF); false on an
    // invalid line or when the last reply is incomplete.
    static bool parseAll(const QString &text, QList<ControlResponse> *replies);

private:
    ControlResponse m_response;
    ResponseLine m_pending;
    bool m_inData = false;
};
