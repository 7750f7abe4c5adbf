// SPDX-License-Identifier: GPL-3.0-or-later
#include "redirectconfig.h"

#include "appconfig.h"
#include "common/utils.h"
#include "redirect/sharedlayout.h"
#include "sharedblock.h"

#include <QtEndian>
#include <cstring>

QStringList redirectRules(const QString &rulesText)
{
    QStringList rules;
    const QStringList lines = rulesText.split('\n');
    for (const QString &line : lines) {
        const QString name = line.trimmed();
        if (name.length() > 1 && name.length() < 128 && !name.startsWith('#'))
            rules << name;
        if (rules.size() == CORVANE_CFG_MAX_RULES)
            break;
    }
    return rules;
}

static void putText(uchar *to, int room, const char *text)
{
    const size_t n = qMin(strlen(text), static_cast<size_t>(room - 1));
    memcpy(to, text, n);
    to[n] = 0;
}

void fillRedirectConfig(uchar *block, quint32 windowHandle, const QStringList &rules)
{
    if (!block)
        return;
    block[CORVANE_CFG_MAGIC] = 2;
    qToLittleEndian<quint32>(windowHandle, block + CORVANE_CFG_WINDOW_HANDLE);

    const int count = qMin(rules.size(), CORVANE_CFG_MAX_RULES);
    qToLittleEndian<qint32>(count, block + CORVANE_CFG_RULE_COUNT);
    for (int i = 0; i < count; ++i) {
        uchar *entry = block + CORVANE_CFG_RULES + CORVANE_CFG_RULE_SIZE * i;
        entry[CORVANE_CFG_RULE_FLAG] = 1;
        // At most 127 UTF-16 units and the terminating zero: 256 bytes.
        const QString name = rules.at(i).left(CORVANE_CFG_RULE_NAME_BYTES / 2 - 1);
        int k = 0;
        for (; k < name.size(); ++k)
            qToLittleEndian<quint16>(name.at(k).unicode(), entry + 2 * k);
        qToLittleEndian<quint16>(0, entry + 2 * k);
    }

    putText(block + CORVANE_CFG_PROXY_HOST, CORVANE_CFG_PROXY_HOST_SIZE, "127.0.0.1");
    qToLittleEndian<quint16>(9055, block + CORVANE_CFG_PROXY_PORT);
    putText(block + CORVANE_CFG_PROXY_TYPE, CORVANE_CFG_PROXY_TYPE_SIZE, "socks5");
    block[CORVANE_CFG_BYTE244] = 0;
    block[CORVANE_CFG_BYTE2] = 0;
    block[CORVANE_CFG_BYTE3] = 0;
    block[CORVANE_CFG_BYTE4] = 1;
}

void writeRedirectConfig(quint32 windowHandle)
{
    uchar *block = configBlock(true);
    if (!block)
        return;
    fillRedirectConfig(block, windowHandle, redirectRules(readTextFile(AppConfig::rulesFilePath())));
}
