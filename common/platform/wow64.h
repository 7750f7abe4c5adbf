// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// True when a 32-bit process runs on a 64-bit Windows; always false here.
bool isWow64();
