// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// A blocking control-port client on a plain POSIX socket: writes a command
// and reads until its final "250 OK". The floor the benchmarks measure the
// program against.
class BareClient
{
public:
    BareClient() = default;
    BareClient(const BareClient &) = delete;
    BareClient &operator=(const BareClient &) = delete;
    ~BareClient();

    bool connectTo(quint16 port);
    // Sends line and reads its reply whole; the number of lines read, or -1
    // on an error reply or a lost connection.
    int command(const QByteArray &line);
    // The last reply, as read.
    const QByteArray &reply() const { return buffer; }

private:
    int fd = -1;
    QByteArray buffer;
};
