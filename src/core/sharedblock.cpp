// SPDX-License-Identifier: GPL-3.0-or-later
#include "sharedblock.h"

#include "redirect/blockopen.h"
#include "redirect/sharedlayout.h"

#include <QLoggingCategory>

#include <unistd.h>

// The redirect diagnostics: quiet unless QT_LOGGING_RULES switches them on.
Q_LOGGING_CATEGORY(lcSharedBlock, "corvane.sharedblock", QtWarningMsg)

SharedBlock::SharedBlock(const QByteArray &name, quint32 size, bool create) : memory(name, size), create(create) {}

uchar *SharedBlock::map()
{
    if (memory.view())
        return memory.view();
    int error = 0;
    if (!memory.hasHandle() && !memory.openHandle(create, &error)) {
        if (create)
            qCDebug(lcSharedBlock, "CreateFileMappingW error: %d", error);
        return nullptr;
    }
    if (!memory.mapView(&error)) {
        qCDebug(lcSharedBlock, "MapViewOfFile error: %d", error);
        return nullptr;
    }
    return memory.view();
}

static SharedBlock &configSharedBlock(bool create)
{
    static SharedBlock block(CORVANE_CONFIG_BLOCK_NAME, CORVANE_CONFIG_BLOCK_SIZE, create);
    return block;
}

uchar *configBlock(bool create)
{
    return configSharedBlock(create).map();
}

QString configBlockCause()
{
    return configSharedBlock(true).cause();
}

uchar *trafficBlock(bool create)
{
    static SharedBlock block(CORVANE_TRAFFIC_BLOCK_NAME, CORVANE_TRAFFIC_BLOCK_SIZE, create);
    return block.map();
}

void releaseSharedBlocks()
{
    const uchar *config = configBlock(true);
    if (!config || config[CORVANE_CFG_CONNECTED] != 2)
        SharedMemory::remove(CORVANE_CONFIG_BLOCK_NAME);
    SharedMemory::remove(CORVANE_TRAFFIC_BLOCK_NAME);
    // The blocks' folder goes too once nothing else is in it.
    char folder[4096];
    if (corvane_block_folder(folder, sizeof folder, 0) == 1)
        ::rmdir(folder);
}
