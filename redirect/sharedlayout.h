/* Byte layout of the two shared blocks between the program, the redirection
 * module and the redirect service. Plain C: the module includes it too.
 * Integers are little-endian; offsets are fixed, never use sizeof on a struct. */
#ifndef CORVANE_SHAREDLAYOUT_H
#define CORVANE_SHAREDLAYOUT_H

#include <stdio.h>
#include <stdlib.h>

/* Object names (POSIX shared memory adds "/" in front and ".<uid>" behind). */
/* When the environment variable below holds a tag (letters and digits only,
 * at most 64), the program puts ".<tag>" after the uid: a test that sets it
 * gets blocks of its own. Unset in normal use. */
#define CORVANE_SHM_TAG_ENV "CORVANE_SHM_TAG"
#define CORVANE_CONFIG_BLOCK_NAME "GlobalCORVANE_DATA"
#define CORVANE_TRAFFIC_BLOCK_NAME "corvanetor_stat"
#define CORVANE_SERVICE_MUTEX_NAME "corvanesvrrun"

/* The object path of a block: "/<name>.<uid>", plus ".<tag>" when
 * CORVANE_SHM_TAG holds a tag of letters and digits (at most 64). The
 * program's service and module take the tag from their environment, so they
 * meet the blocks of the program that started them. */
static inline void corvane_shm_path(char *out, size_t size, const char *name, unsigned long uid)
{
    const char *tag = getenv(CORVANE_SHM_TAG_ENV);
    int plain = tag != 0 && tag[0] != 0;
    for (size_t i = 0; plain && tag[i] != 0; ++i) {
        const char c = tag[i];
        plain = i < 64 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    }
    if (plain)
        snprintf(out, size, "/%s.%lu.%s", name, uid, tag);
    else
        snprintf(out, size, "/%s.%lu", name, uid);
}

/* Configuration block, written by the program. */
#define CORVANE_CONFIG_BLOCK_SIZE 33276
#define CORVANE_CFG_MAGIC 0         /* always 2 */
#define CORVANE_CFG_CONNECTED 1     /* one of the three modes below */
#define CORVANE_MODE_DIRECT 0       /* listed programs go direct */
#define CORVANE_MODE_REDIRECT 1     /* listed programs go to the SOCKS port */
#define CORVANE_MODE_BLOCKED 2      /* listed connects and lookups fail */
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
