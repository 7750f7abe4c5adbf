// SPDX-License-Identifier: GPL-3.0-or-later
/* Byte layout of the two shared blocks between the program, the redirection
 * module and the redirect service. Plain C: the module includes it too.
 * Integers are little-endian; offsets are fixed, never use sizeof on a struct. */
#ifndef CORVANE_SHAREDLAYOUT_H
#define CORVANE_SHAREDLAYOUT_H

#include <stdio.h>
#include <stdlib.h>

/* Where the blocks live (blockopen.h): files of these names in the user's
 * runtime folder, "/run/user/<uid>/corvane/" (or "$XDG_RUNTIME_DIR/corvane/"
 * when /run/user/<uid> is missing and $XDG_RUNTIME_DIR is the user's own
 * 0700 folder), created 0600. No other user can create a name there first,
 * and the module and the service find the blocks by uid alone. Only where
 * no such folder exists are they POSIX shared memory objects, "/" in front
 * and ".<uid>" behind the name. A block that belongs to another user, is
 * not a plain file, or that others may write is never used.
 * When the environment variable below holds a tag (letters and digits only,
 * at most 64), ".<tag>" follows the name (after the uid for shared memory):
 * a test that sets it gets blocks of its own. Unset in normal use. */
#define CORVANE_SHM_TAG_ENV "CORVANE_SHM_TAG"
#define CORVANE_CONFIG_BLOCK_NAME "GlobalCORVANE_DATA"
#define CORVANE_TRAFFIC_BLOCK_NAME "corvanetor_stat"
#define CORVANE_SERVICE_MUTEX_NAME "corvanesvrrun"
/* The placeholder names shared by the user's redirected processes, made and
 * used by the module alone (its layout is in module/names.c): 240.x.y.z and
 * 100::x:y:z stand for the name with that 24-bit sequence number; the table
 * holds the newest 8192 names. */
#define CORVANE_NAMES_BLOCK_NAME "corvanenames"

/* The tag of CORVANE_SHM_TAG when it is letters and digits (at most 64),
 * else null. */
static inline const char *corvane_shm_tag(void)
{
    const char *tag = getenv(CORVANE_SHM_TAG_ENV);
    int plain = tag != 0 && tag[0] != 0;
    for (size_t i = 0; plain && tag[i] != 0; ++i) {
        const char c = tag[i];
        plain = i < 64 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    }
    return plain ? tag : 0;
}

/* The POSIX shared memory path of a block: "/<name>.<uid>", plus ".<tag>"
 * when CORVANE_SHM_TAG holds a tag. The program's service and module take
 * the tag from their environment, so they meet the blocks of the program
 * that started them. Used only where the runtime folder is missing (see
 * blockopen.h). */
static inline void corvane_shm_path(char *out, size_t size, const char *name, unsigned long uid)
{
    const char *tag = corvane_shm_tag();
    if (tag)
        snprintf(out, size, "/%s.%lu.%s", name, uid, tag);
    else
        snprintf(out, size, "/%s.%lu", name, uid);
}

/* Configuration block, written by the program. */
#define CORVANE_CONFIG_BLOCK_SIZE 33276
#define CORVANE_CFG_MAGIC 0      /* always 2 */
#define CORVANE_CFG_CONNECTED 1  /* redirection state, one of: */
#define CORVANE_CFG_DIRECT 0     /* listed programs go direct */
#define CORVANE_CFG_REDIRECTED 1 /* listed programs go to the SOCKS port */
#define CORVANE_CFG_BLOCKED                                                                                            \
    2                               /* listed programs' connects fail with                                             \
                                     * ECONNREFUSED, their name lookups with                                           \
                                     * EAI_FAIL (HOST_NOT_FOUND for the hostent                                        \
                                     * calls); set when Tor is lost, and by the                                        \
                                     * service when the program is gone */
#define CORVANE_CFG_BYTE2 2         /* always 0 */
#define CORVANE_CFG_BYTE3 3         /* always 0 */
#define CORVANE_CFG_BYTE4 4         /* always 1 */
#define CORVANE_CFG_DEBUG 5         /* 1 in debug mode */
#define CORVANE_CFG_WINDOW_HANDLE 8 /* u32 */
#define CORVANE_CFG_PROXY_HOST 12   /* 56 bytes, zero-terminated */
#define CORVANE_CFG_PROXY_HOST_SIZE 56
#define CORVANE_CFG_PROXY_PORT 68  /* u16 */
#define CORVANE_CFG_PROXY_TYPE 188 /* 56 bytes, zero-terminated */
#define CORVANE_CFG_PROXY_TYPE_SIZE 56
#define CORVANE_CFG_BYTE244 244    /* always 0 */
#define CORVANE_CFG_RULE_COUNT 248 /* s32, 0..128 */
#define CORVANE_CFG_RULES 252
#define CORVANE_CFG_RULE_SIZE 258
#define CORVANE_CFG_RULE_NAME_BYTES 256 /* UTF-16LE, zero-terminated, <= 127 chars */
#define CORVANE_CFG_RULE_FLAG 256       /* always 1 */
#define CORVANE_CFG_MAX_RULES 128

/* SOCKS5 credentials of a listed program's connections: the user name is
 * the program's name as its traffic records show it (the rule's program,
 * also for the processes it starts), the password the uid in decimal. Tor
 * (IsolateSOCKSAuth) gives each pair circuits of their own; its STREAM
 * events carry them as SOCKS_USERNAME and SOCKS_PASSWORD. */

/* Traffic block, written by the redirect service. */
#define CORVANE_TRAFFIC_BLOCK_SIZE 32804
#define CORVANE_TRF_TOTALS 0        /* one counter set */
#define CORVANE_TRF_RECORD_COUNT 32 /* s32, 0..512 */
#define CORVANE_TRF_RECORDS 36
#define CORVANE_TRF_RECORD_SIZE 64
#define CORVANE_TRF_RECORD_NAME_BYTES 32 /* Latin-1, zero-terminated, <= 31 chars */
#define CORVANE_TRF_MAX_RECORDS 512

/* Counter set: eight u32 at these offsets. The first count of each
 * protocol is the bytes the program received, the second the bytes it sent
 * (so "Data Recv" adds the first counts, "Data Send" the second, and a
 * detail text must label the first "Recv" and the second "Send"). A rate is
 * bytes per second over the last second divided by eight, rounded: the
 * program shows eight times it. Connection counts are connections made
 * since the service started. Counts stop at 0xFFFFFFFF rather than wrap. */
#define CORVANE_CNT_SIZE 32
#define CORVANE_CNT_UDP_FIRST 0
#define CORVANE_CNT_UDP_SECOND 4
#define CORVANE_CNT_UDP_RATE 8
#define CORVANE_CNT_UDP_CONNECTIONS 12
#define CORVANE_CNT_TCP_FIRST 16
#define CORVANE_CNT_TCP_SECOND 20
#define CORVANE_CNT_TCP_RATE 24
#define CORVANE_CNT_TCP_CONNECTIONS 28

#endif
