// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/writereport.h"

#include "common/settingsnotice.h"
#include "common/showmessage.h"
#include "common/varstore.h"

bool reportWrite(const QString &path, const FileWriteResult &result)
{
    const QString text = SettingsNotice::instance().take(path, result);
    if (!text.isEmpty())
        showMessage(text);
    return result.ok();
}

bool saveAndReport(VarStore &store)
{
    store.save();
    return reportWrite(store.path(), store.lastSave());
}
