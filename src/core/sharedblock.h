// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "common/platform/sharedmemory.h"

#include <QByteArray>

// One mapped shared block: created or opened on first use and kept, mapped,
// until the process ends.
class SharedBlock
{
public:
    SharedBlock(const QByteArray &name, quint32 size, bool create);

    // Maps the block if that has not worked yet; null while it cannot.
    uchar *map();

    QByteArray name() const { return memory.name(); }
    quint32 size() const { return memory.size(); }
    bool createMode() const { return create; }
    // Why the block cannot be used, in words; empty while it can.
    QString cause() const { return memory.cause(); }

private:
    SharedMemory memory;
    bool create;
};

// The configuration block "GlobalCORVANE_DATA" and the traffic block
// "corvanetor_stat". The first call fixes the create flag; later calls reuse
// that block whatever they pass and only retry the mapping.
uchar *configBlock(bool create);
uchar *trafficBlock(bool create);
// Why configBlock gives null, in words ("it belongs to another user").
QString configBlockCause();
// After a clean Exit: removes the traffic block and the configuration block,
// unless that one says "blocked" (byte 1 = 2), which must outlive us so that
// the listed programs stay blocked. Views already mapped stay valid.
void releaseSharedBlocks();
