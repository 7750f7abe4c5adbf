// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target over the rules file: its names, the text the program list
// writes back, and the configuration block filled from them.
#include "programrules.h"
#include "redirectconfig.h"

#include "redirect/sharedlayout.h"

#include <QtEndian>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QStringList names = ProgramRules::namesFromText(text);
    // What the list writes reads back as the same names.
    if (ProgramRules::namesFromText(ProgramRules::textFromNames(names)) != names)
        abort();
    for (const ProgramRules::Browser &browser : ProgramRules::browsers())
        (void)ProgramRules::hasBrowser(names, browser);

    const QStringList rules = redirectRules(text);
    if (rules.size() > CORVANE_CFG_MAX_RULES)
        abort();
    // Exactly the block: the sanitizer sees any write past it.
    std::vector<uchar> block(CORVANE_CONFIG_BLOCK_SIZE);
    fillRedirectConfig(block.data(), 0x1234, rules);
    if (qFromLittleEndian<qint32>(block.data() + CORVANE_CFG_RULE_COUNT) != rules.size())
        abort();
    return 0;
}
