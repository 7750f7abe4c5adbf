// SPDX-License-Identifier: GPL-3.0-or-later
/* Counters for the redirect service: one slot of the feed block per process,
 * claimed on first use, added to with atomic adds. When the service is not
 * running the counts are dropped; the block is looked for again at most once
 * a second. */
#define _GNU_SOURCE
#include "cvr.h"

#include "../blockopen.h"
#include "../feedlayout.h"
#include "../sharedlayout.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static struct corvane_feed_block *g_feed;
static struct corvane_feed_slot *g_slot;
/* The block of the last slot claimed; set before the slot is published and
 * never cleared, so a reader that sees a slot sees its block. */
static struct corvane_feed_block *g_slot_block;
/* Time on the cvr_now_ms() clock before which claim() does not try again. claim() reads it once
   without g_lock, hence the atomic accesses. */
static int64_t g_next_try;
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

void cvr_feed_after_fork(void)
{
    /* The child counts in a slot of its own. */
    pthread_mutex_init(&g_lock, 0);
    /* Left set, it would make the child add to its parent's slot. Clearing the time as well lets
       the child claim at its first count. */
    g_slot = 0;
    g_next_try = 0;
}

static struct corvane_feed_block *open_feed(void)
{
    void *view = corvane_block_map(CORVANE_FEED_BLOCK_NAME, sizeof(struct corvane_feed_block), CORVANE_BLOCK_WRITE, 0);
    if (!view)
        return 0;
    struct corvane_feed_block *b = view;
    if (__atomic_load_n(&b->magic, __ATOMIC_ACQUIRE) != CORVANE_FEED_MAGIC) {
        munmap(view, sizeof *b);
        return 0;
    }
    return b;
}

static struct corvane_feed_slot *claim(void)
{
    int64_t now = cvr_now_ms();
    if (now < __atomic_load_n(&g_next_try, __ATOMIC_RELAXED))
        return 0;
    pthread_mutex_lock(&g_lock);
    struct corvane_feed_slot *slot = g_slot;
    if (slot || now < g_next_try) {
        pthread_mutex_unlock(&g_lock);
        return slot;
    }
    __atomic_store_n(&g_next_try, now + 1000, __ATOMIC_RELAXED);
    if (!g_feed)
        g_feed = open_feed();
    if (g_feed) {
        uint32_t pid = (uint32_t)getpid();
        for (int i = 0; i < CORVANE_FEED_SLOTS; ++i) {
            struct corvane_feed_slot *s = &g_feed->entries[i];
            uint32_t expected = 0;
            if (__atomic_load_n(&s->pid, __ATOMIC_RELAXED) != 0 ||
                !__atomic_compare_exchange_n(&s->pid, &expected, pid, 0, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
                continue;
            __atomic_store_n(&s->state, CORVANE_FEED_FILLING, __ATOMIC_RELEASE);
            s->start_time = corvane_feed_start_time("/proc/self/stat");
            memset(s->name, 0, sizeof s->name);
            strncpy(s->name, cvr_program_name(), sizeof s->name - 1);
            s->tcp_recv = s->tcp_sent = s->udp_recv = s->udp_sent = 0;
            s->tcp_connects = s->udp_connects = 0;
            __atomic_store_n(&s->state, CORVANE_FEED_LIVE, __ATOMIC_RELEASE);
            slot = s;
            break;
        }
    }
    if (slot)
        __atomic_store_n(&g_slot_block, g_feed, __ATOMIC_RELEASE);
    __atomic_store_n(&g_slot, slot, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&g_lock);
    return slot;
}

/* The service that made our block has ended: look for the next one. The
 * old view stays mapped, another thread may be adding to it. */
static void forget_feed(struct corvane_feed_slot *stale)
{
    pthread_mutex_lock(&g_lock);
    if (g_slot == stale) {
        __atomic_store_n(&g_slot, 0, __ATOMIC_RELEASE);
        g_feed = 0;
        g_next_try = 0;
    }
    pthread_mutex_unlock(&g_lock);
}

void cvr_count(int what, uint64_t amount)
{
    struct corvane_feed_slot *s = __atomic_load_n(&g_slot, __ATOMIC_ACQUIRE);
    if (CVR_LIKELY(s)) {
        const struct corvane_feed_block *b = __atomic_load_n(&g_slot_block, __ATOMIC_ACQUIRE);
        if (CVR_UNLIKELY(__atomic_load_n(&b->magic, __ATOMIC_ACQUIRE) != CORVANE_FEED_MAGIC)) {
            forget_feed(s);
            s = 0;
        }
    }
    if (CVR_UNLIKELY(!s)) {
        s = claim();
        if (!s)
            return;
    }
    uint64_t *c;
    switch (what) {
    case CVR_TCP_RECV:
        c = &s->tcp_recv;
        break;
    case CVR_TCP_SENT:
        c = &s->tcp_sent;
        break;
    case CVR_TCP_CONNECT:
        c = &s->tcp_connects;
        break;
    case CVR_UDP_RECV:
        c = &s->udp_recv;
        break;
    case CVR_UDP_SENT:
        c = &s->udp_sent;
        break;
    default:
        c = &s->udp_connects;
        break;
    }
    __atomic_fetch_add(c, amount, __ATOMIC_RELAXED);
}
