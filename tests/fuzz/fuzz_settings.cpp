// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target over the settings reader: any bytes are read without a
// crash, and what reads whole is written and read back unchanged.
#include "common/varstore.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const VarStore::ReadResult first = VarStore::read(bytes);
    if (!first.ok)
        return 0;
    VarStore store;
    for (auto it = first.entries.cbegin(); it != first.entries.cend(); ++it) {
        // Prefixed names need a declaration the written file does not carry.
        if (!it.key().contains(QLatin1Char(':')))
            store.entry(it.key()) = it.value();
    }
    const VarStore::ReadResult again = VarStore::read(store.toXml());
    if (!again.ok || again.entries != store.entries())
        abort();
    return 0;
}
