// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic.h"

#include "../sharedlayout.h"

#include <string.h>

/* Finds the entry by name or appends one. It copies 32 bytes, so name must point to a
   zero-terminated buffer of that size, not to a short string. Returns null when the table is full. */
static struct program_counts *program(struct traffic *t, const char *name)
{
    for (int i = 0; i < t->count; ++i) {
        if (strcmp(t->programs[i].name, name) == 0)
            return &t->programs[i];
    }
    if (t->count >= TRAFFIC_MAX_PROGRAMS)
        return 0;
    struct program_counts *p = &t->programs[t->count++];
    memset(p, 0, sizeof *p);
    memcpy(p->name, name, sizeof p->name);
    return p;
}

static uint64_t load(const uint64_t *v)
{
    return __atomic_load_n(v, __ATOMIC_RELAXED);
}

/* Totals that stand still or drop give 0; the unsigned difference would wrap otherwise. Adding 0.5
   makes the cast round: 8012 bytes in one second give 1001.5 + 0.5, stored as 1002. */
static uint32_t rate_value(uint64_t now, uint64_t before, double seconds)
{
    if (now <= before || seconds <= 0)
        return 0;
    /* The program shows eight times this value: bytes per second. */
    double v = (double)(now - before) / seconds / 8.0 + 0.5;
    /* Converting a double beyond the 32-bit range is undefined in C, so the cap comes before the
       cast. */
    return v > 4294967295.0 ? 0xFFFFFFFFu : (uint32_t)v;
}

void traffic_collect(struct traffic *t, struct corvane_feed_block *feed, double seconds, traffic_alive_fn alive)
{
    /* Totals are rebuilt on each pass, from the ended processes up, so a live slot is not added
       twice. */
    for (int i = 0; i < t->count; ++i) {
        struct program_counts *p = &t->programs[i];
        p->tcp_recv = p->gone_tcp_recv;
        p->tcp_sent = p->gone_tcp_sent;
        p->udp_recv = p->gone_udp_recv;
        p->udp_sent = p->gone_udp_sent;
        p->tcp_connects = p->gone_tcp_connects;
        p->udp_connects = p->gone_udp_connects;
    }
    for (int i = 0; feed && i < CORVANE_FEED_SLOTS; ++i) {
        struct corvane_feed_slot *s = &feed->entries[i];
        uint32_t pid = __atomic_load_n(&s->pid, __ATOMIC_ACQUIRE);
        if (pid == 0)
            continue;
        uint32_t state = __atomic_load_n(&s->state, __ATOMIC_ACQUIRE);
        /* The start time is passed on only for a live slot; with 0 the service's alive() checks
           the process number alone. */
        int lives = alive(pid, state == CORVANE_FEED_LIVE ? s->start_time : 0);
        if (state == CORVANE_FEED_LIVE) {
            char name[32];
            memcpy(name, s->name, sizeof name);
            name[31] = 0;
            struct program_counts *p = name[0] ? program(t, name) : 0;
            if (p) {
                /* One reading feeds both sums below, so they agree even if a counter moves
                   meanwhile. */
                uint64_t v[6] = {load(&s->tcp_recv), load(&s->tcp_sent),     load(&s->udp_recv),
                                 load(&s->udp_sent), load(&s->tcp_connects), load(&s->udp_connects)};
                p->tcp_recv += v[0];
                p->tcp_sent += v[1];
                p->udp_recv += v[2];
                p->udp_sent += v[3];
                p->tcp_connects += v[4];
                p->udp_connects += v[5];
                /* With 100 gone, a live slot at 50 and an ended one at 30, this pass shows 180 and
                   raises gone to 130; the next starts there and does not drop. */
                if (!lives) {
                    p->gone_tcp_recv += v[0];
                    p->gone_tcp_sent += v[1];
                    p->gone_udp_recv += v[2];
                    p->gone_udp_sent += v[3];
                    p->gone_tcp_connects += v[4];
                    p->gone_udp_connects += v[5];
                }
            }
        }
        if (!lives) {
            s->tcp_recv = s->tcp_sent = s->udp_recv = s->udp_sent = s->tcp_connects = s->udp_connects = 0;
            memset(s->name, 0, sizeof s->name);
            s->start_time = 0;
            __atomic_store_n(&s->state, CORVANE_FEED_FREE, __ATOMIC_RELEASE);
            /* The pid is cleared last, with release order: whoever reads 0 with acquire order also
               sees the emptied slot. */
            __atomic_store_n(&s->pid, 0, __ATOMIC_RELEASE);
        }
    }
    for (int i = 0; i < t->count; ++i) {
        struct program_counts *p = &t->programs[i];
        uint64_t tcp = p->tcp_recv + p->tcp_sent, udp = p->udp_recv + p->udp_sent;
        p->tcp_rate = rate_value(tcp, p->last_tcp_bytes, seconds);
        p->udp_rate = rate_value(udp, p->last_udp_bytes, seconds);
        p->last_tcp_bytes = tcp;
        p->last_udp_bytes = udp;
    }
}

static void put32(unsigned char *at, uint64_t v)
{
    /* The block holds 32-bit counters: a count past that stays at the top. */
    uint32_t x = v > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)v;
    unsigned char b[4] = {(unsigned char)x, (unsigned char)(x >> 8), (unsigned char)(x >> 16),
                          (unsigned char)(x >> 24)};
    memcpy(at, b, 4);
}

static void put_counters(unsigned char *set, uint64_t udp_recv, uint64_t udp_sent, uint64_t udp_rate,
                         uint64_t udp_connects, uint64_t tcp_recv, uint64_t tcp_sent, uint64_t tcp_rate,
                         uint64_t tcp_connects)
{
    put32(set + CORVANE_CNT_UDP_FIRST, udp_recv);
    put32(set + CORVANE_CNT_UDP_SECOND, udp_sent);
    put32(set + CORVANE_CNT_UDP_RATE, udp_rate);
    put32(set + CORVANE_CNT_UDP_CONNECTIONS, udp_connects);
    put32(set + CORVANE_CNT_TCP_FIRST, tcp_recv);
    put32(set + CORVANE_CNT_TCP_SECOND, tcp_sent);
    put32(set + CORVANE_CNT_TCP_RATE, tcp_rate);
    put32(set + CORVANE_CNT_TCP_CONNECTIONS, tcp_connects);
}

void traffic_write(const struct traffic *t, unsigned char *block)
{
    uint64_t sum[8] = {0};
    for (int i = 0; i < t->count; ++i) {
        const struct program_counts *p = &t->programs[i];
        /* Record 0 starts at byte 36 and record 1 at 100; record 511 ends at 32804, exactly the
           block size. */
        unsigned char *rec = block + CORVANE_TRF_RECORDS + CORVANE_TRF_RECORD_SIZE * i;
        memcpy(rec, p->name, CORVANE_TRF_RECORD_NAME_BYTES);
        rec[CORVANE_TRF_RECORD_NAME_BYTES - 1] = 0;
        put_counters(rec + CORVANE_TRF_RECORD_NAME_BYTES, p->udp_recv, p->udp_sent, p->udp_rate, p->udp_connects,
                     p->tcp_recv, p->tcp_sent, p->tcp_rate, p->tcp_connects);
        uint64_t v[8] = {p->udp_recv, p->udp_sent, p->udp_rate, p->udp_connects,
                         p->tcp_recv, p->tcp_sent, p->tcp_rate, p->tcp_connects};
        for (int k = 0; k < 8; ++k)
            sum[k] += v[k];
    }
    put_counters(block + CORVANE_TRF_TOTALS, sum[0], sum[1], sum[2], sum[3], sum[4], sum[5], sum[6], sum[7]);
    /* Records first, then the count that makes them visible. */
    __atomic_thread_fence(__ATOMIC_RELEASE);
    put32(block + CORVANE_TRF_RECORD_COUNT, (uint64_t)t->count);
}

void traffic_prepare_feed(struct corvane_feed_block *feed)
{
    /* A block that already carries the magic keeps its slots and counts. Otherwise the magic is
       stored last, so a reader that sees it also sees the slot count. */
    if (__atomic_load_n(&feed->magic, __ATOMIC_ACQUIRE) == CORVANE_FEED_MAGIC)
        return;
    memset(feed, 0, sizeof *feed);
    feed->slot_count = CORVANE_FEED_SLOTS;
    __atomic_store_n(&feed->magic, CORVANE_FEED_MAGIC, __ATOMIC_RELEASE);
}
