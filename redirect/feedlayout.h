// SPDX-License-Identifier: GPL-3.0-or-later
/* The feed block: how the redirection module hands its counters to the
 * redirect service. The service creates it ("/corvanesvrfeed.<uid>", owner
 * only); each redirected process claims one slot and adds to its counters
 * with atomic adds, so it never waits for the service. The service reads the
 * slots, folds the slots of ended processes into its own totals and frees
 * them. Plain C: both sides include it. */
#ifndef CORVANE_FEEDLAYOUT_H
#define CORVANE_FEEDLAYOUT_H

#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#define CORVANE_FEED_BLOCK_NAME "corvanesvrfeed"
#define CORVANE_FEED_MAGIC 0x31465643u /* "CVF1" */
#define CORVANE_FEED_SLOTS 1024

/* Slot states. A slot is claimed by a compare-and-swap of pid from 0. */
#define CORVANE_FEED_FREE 0
#define CORVANE_FEED_FILLING 1
#define CORVANE_FEED_LIVE 2

struct corvane_feed_slot
{
    uint32_t pid;
    uint32_t state;
    uint64_t start_time; /* field 22 of /proc/<pid>/stat, 0 if unknown */
    char name[32];       /* Latin-1, zero-terminated: the program's name */
    uint64_t tcp_recv;   /* payload bytes received on redirected connections */
    uint64_t tcp_sent;   /* payload bytes sent on redirected connections */
    uint64_t udp_recv;
    uint64_t udp_sent;
    uint64_t tcp_connects;
    uint64_t udp_connects;
    uint64_t reserved[4];
};

struct corvane_feed_block
{
    uint32_t magic;
    uint32_t slot_count;
    uint32_t reserved[14];
    struct corvane_feed_slot entries[CORVANE_FEED_SLOTS];
};

#ifdef __cplusplus
static_assert(sizeof(struct corvane_feed_slot) == 128, "feed slot layout");
static_assert(sizeof(struct corvane_feed_block) == 64 + 128 * CORVANE_FEED_SLOTS, "feed block layout");
#else
_Static_assert(sizeof(struct corvane_feed_slot) == 128, "feed slot layout");
_Static_assert(sizeof(struct corvane_feed_block) == 64 + 128 * CORVANE_FEED_SLOTS, "feed block layout");
#endif

/* The start time of a process, field 22 of its /proc/<pid>/stat (clock
 * ticks since boot), 0 when unknown. Raw system calls: the module must not
 * run into its own read(). */
static inline uint64_t corvane_feed_start_time(const char *stat_path)
{
    char buf[1024];
    int fd = (int)syscall(SYS_openat, AT_FDCWD, stat_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    long n = syscall(SYS_read, fd, buf, sizeof buf - 1);
    syscall(SYS_close, fd);
    if (n <= 0)
        return 0;
    buf[n] = 0;
    /* The name in parentheses may hold anything: count from its end. */
    char *p = strrchr(buf, ')');
    if (!p)
        return 0;
    int field = 2;
    for (++p; *p && field < 22; ++p) {
        if (*p == ' ')
            ++field;
    }
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9')
        v = v * 10 + (uint64_t)(*p++ - '0');
    return v;
}

#endif
