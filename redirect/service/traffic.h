// SPDX-License-Identifier: GPL-3.0-or-later
/* Per-program traffic of the redirect service: gathered from the feed block,
 * written to the traffic block. */
#ifndef CORVANE_TRAFFIC_H
#define CORVANE_TRAFFIC_H

#include "../feedlayout.h"

#include <stdint.h>

#define TRAFFIC_MAX_PROGRAMS 512

struct program_counts
{
    char name[32];
    uint64_t tcp_recv, tcp_sent, udp_recv, udp_sent, tcp_connects, udp_connects;
    /* Counts of processes that have ended. */
    uint64_t gone_tcp_recv, gone_tcp_sent, gone_udp_recv, gone_udp_sent, gone_tcp_connects, gone_udp_connects;
    uint64_t last_tcp_bytes, last_udp_bytes;
    uint32_t tcp_rate, udp_rate;
};

struct traffic
{
    int count;
    struct program_counts programs[TRAFFIC_MAX_PROGRAMS];
};

/* 1 while the process that owns a slot lives. */
typedef int (*traffic_alive_fn)(uint32_t pid, uint64_t start_time);

/* Reads every slot, frees the slots of ended processes (their counts stay
 * with the program) and works out the rates over the last seconds. */
void traffic_collect(struct traffic *t, struct corvane_feed_block *feed, double seconds, traffic_alive_fn alive);

/* Writes totals and records into a traffic block (the layout of
 * sharedlayout.h): first counts are bytes received, second bytes sent. */
void traffic_write(const struct traffic *t, unsigned char *block);

/* Makes an empty feed block ready for the modules. */
void traffic_prepare_feed(struct corvane_feed_block *feed);

#endif
