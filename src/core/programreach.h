// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Whether the redirection module can reach a program at all: the dynamic
// loader never preloads into a statically linked executable, and the module
// stays out of processes started in secure mode (set-uid, set-gid, file
// capabilities).
class ProgramReach
{
public:
    enum Obstacle
    {
        None,
        StaticallyLinked,
        SetUid,
        SetGid,
        Capabilities
    };

    // The executable behind a name from the list (looked up on PATH) or a
    // path, with links followed; empty when there is none.
    static QString locate(const QString &nameOrPath);
    static Obstacle ofFile(const QString &path);
    // None when the program is not found: nothing is known against it.
    static Obstacle ofProgram(const QString &nameOrPath);
    // The note the program list shows next to the name; empty for None.
    static QString note(Obstacle obstacle);
};
