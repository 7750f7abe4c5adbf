#include "sharedblock.h"

#include "redirect/sharedlayout.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <cerrno>

// The redirect diagnostics: quiet unless QT_LOGGING_RULES switches them on.
Q_LOGGING_CATEGORY(lcSharedBlock, "corvane.sharedblock", QtWarningMsg)

SharedBlock::SharedBlock(const QByteArray &name, quint32 size, bool create) : memory(name, size), create(create) {}

// The cause of a failed open or map, as the user reads it.
static QString causeText(const QByteArray &name, int error)
{
    const QString object = QString::fromLocal8Bit(SharedMemory::objectPath(name));
    if (error == EACCES || error == EPERM)
        return QCoreApplication::translate("MainWindow", "%1 already exists and belongs to another user.").arg(object);
    return QCoreApplication::translate("MainWindow", "%1: %2.").arg(object, qt_error_string(error));
}

uchar *SharedBlock::map()
{
    if (memory.view())
        return memory.view();
    int error = 0;
    if (!memory.hasHandle() && !memory.openHandle(create, &error)) {
        if (create)
            qCDebug(lcSharedBlock, "CreateFileMappingW error: %d", error);
        lastError = causeText(memory.name(), error);
        return nullptr;
    }
    if (!memory.mapView(&error)) {
        qCDebug(lcSharedBlock, "MapViewOfFile error: %d", error);
        lastError = causeText(memory.name(), error);
        return nullptr;
    }
    lastError.clear();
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

QString configBlockError()
{
    return configSharedBlock(true).errorText();
}

uchar *trafficBlock(bool create)
{
    static SharedBlock block(CORVANE_TRAFFIC_BLOCK_NAME, CORVANE_TRAFFIC_BLOCK_SIZE, create);
    return block.map();
}
