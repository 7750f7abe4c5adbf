// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

// Small blocking-socket helpers shared by the loopback servers.
namespace loopback {

// A listening TCP socket on 127.0.0.1 with a free port; -1 on failure.
int listenAny(uint16_t *port);
int connectTo(uint16_t port);
bool readExact(int fd, void *buf, size_t n);
bool writeAll(int fd, const void *buf, size_t n);
// Copies both ways until both sides are done.
void relay(int a, int b);

} // namespace loopback
