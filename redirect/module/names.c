// SPDX-License-Identifier: GPL-3.0-or-later
/* Host names of a redirected process are never looked up here: each name
 * gets a placeholder address (240.x.y.z, or 100::x:y:z for IPv6, both ranges
 * that are never routed), and a connection to that address asks the proxy
 * for the name.
 *
 * The table of names is the block "corvanenames" beside the other blocks
 * (blockopen.h), shared by all redirected processes of the user: a name
 * looked up in one process can be connected from any other (a browser's
 * network process, a worker, a child). Entries are taken with an atomic
 * counter, the oldest reused when the table is full; a placeholder is the
 * entry's sequence number, so a reused entry never answers for the old
 * number. Nobody waits for anybody: writers publish an entry's number last,
 * readers check it before and after copying. Where the block cannot be had,
 * the table is private to the process. */
#define _GNU_SOURCE
#include "cvr.h"

#include "../blockopen.h"
#include "../sharedlayout.h"

#include <pthread.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#define NAMES_MAGIC 0x314e5643u /* "CVN1" */
#define NAME_SLOTS 8192
#define NAME_BYTES 256
#define BUCKETS 16384
#define PROBES 4
#define SEQ_LIMIT 0xFFFFFFu /* 24 bits: 240.0.0.0/8 */

struct name_entry
{
    uint32_t seq; /* 0 while being written */
    uint32_t hash;
    char name[NAME_BYTES];
};

struct names
{
    uint32_t magic;
    uint32_t next;
    uint32_t reserved[14];
    uint32_t bucket[BUCKETS]; /* a recent sequence number per hash */
    struct name_entry entries[NAME_SLOTS];
};

static struct names *g_names;
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

/* Capital ASCII letters are folded, so Example.com and example.com land in the same bucket,
   matching the strncasecmp in cvr_name_add. */
static uint32_t hash_name(const char *s, size_t n)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)s[i];
        if (c >= 'A' && c <= 'Z')
            c += 32;
        h = (h ^ c) * 16777619u;
    }
    return h;
}

static int valid_name(const char *s, size_t n)
{
    /* At most 253 bytes also keeps the length within the single byte the SOCKS request has for it. */
    if (n == 0 || n > 253)
        return 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)s[i];
        if (c <= ' ' || c == 0x7f)
            return 0;
    }
    return 1;
}

void cvr_names_after_fork(void)
{
    /* Another thread may have held the lock at the fork and does not exist in the child, which
       would wait forever. The table is kept, so placeholders already given out still work. */
    pthread_mutex_init(&g_lock, 0);
}

static struct names *open_shared(void)
{
    void *p = corvane_block_map(CORVANE_NAMES_BLOCK_NAME, sizeof(struct names), CORVANE_BLOCK_CREATE, 0);
    if (!p)
        return 0;
    struct names *t = p;
    uint32_t expected = 0;
    /* A new block is all zeros: an empty table once it carries the magic. */
    if (!__atomic_compare_exchange_n(&t->magic, &expected, NAMES_MAGIC, 0, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE) &&
        expected != NAMES_MAGIC) {
        munmap(p, sizeof(struct names));
        return 0;
    }
    return t;
}

static struct names *table(void)
{
    struct names *t = __atomic_load_n(&g_names, __ATOMIC_ACQUIRE);
    if (CVR_LIKELY(t != 0))
        return t;
    pthread_mutex_lock(&g_lock);
    t = g_names;
    if (!t) {
        t = open_shared();
        if (!t) {
            void *p = mmap(0, sizeof(struct names), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                           -1, 0);
            if (p != MAP_FAILED) {
                t = p;
                t->magic = NAMES_MAGIC;
            }
        }
        __atomic_store_n(&g_names, t, __ATOMIC_RELEASE);
    }
    pthread_mutex_unlock(&g_lock);
    return t;
}

/* Copies the name of entry seq: 1, or 0 when the entry holds another
 * number now (reused, or being written). */
static int read_entry(const struct names *t, uint32_t seq, char *out, size_t size, uint32_t *hash)
{
    const struct name_entry *e = &t->entries[seq % NAME_SLOTS];
    if (__atomic_load_n(&e->seq, __ATOMIC_ACQUIRE) != seq)
        return 0;
    char copy[NAME_BYTES];
    memcpy(copy, e->name, sizeof copy);
    uint32_t h = e->hash;
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    if (__atomic_load_n(&e->seq, __ATOMIC_RELAXED) != seq)
        return 0;
    size_t n = strnlen(copy, sizeof copy);
    if (n == sizeof copy || n + 1 > size)
        return 0;
    memcpy(out, copy, n + 1);
    if (hash)
        *hash = h;
    return 1;
}

int cvr_name_add(const char *name)
{
    size_t n = strlen(name);
    if (n > 1 && name[n - 1] == '.')
        --n;
    if (!valid_name(name, n))
        return -1;
    struct names *t = table();
    if (!t)
        return -2;
    uint32_t h = hash_name(name, n);
    /* Known already: the same placeholder again. */
    for (int i = 0; i < PROBES; ++i) {
        uint32_t seq = __atomic_load_n(&t->bucket[(h + (uint32_t)i) % BUCKETS], __ATOMIC_ACQUIRE);
        char known[NAME_BYTES];
        uint32_t kh;
        if (seq != 0 && read_entry(t, seq, known, sizeof known, &kh) && kh == h && strncasecmp(known, name, n) == 0 &&
            known[n] == 0)
            return (int)seq;
    }
    uint32_t seq = __atomic_add_fetch(&t->next, 1, __ATOMIC_ACQ_REL);
    seq = (seq - 1) % SEQ_LIMIT + 1;
    struct name_entry *e = &t->entries[seq % NAME_SLOTS];
    __atomic_store_n(&e->seq, 0, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_RELEASE);
    memcpy(e->name, name, n);
    memset(e->name + n, 0, NAME_BYTES - n);
    e->hash = h;
    __atomic_store_n(&e->seq, seq, __ATOMIC_RELEASE);
    /* Remembered in a free or stale bucket of the name's, else the first. */
    int slot = 0;
    for (int i = 0; i < PROBES; ++i) {
        uint32_t old = __atomic_load_n(&t->bucket[(h + (uint32_t)i) % BUCKETS], __ATOMIC_RELAXED);
        if (old == 0 || __atomic_load_n(&t->entries[old % NAME_SLOTS].seq, __ATOMIC_RELAXED) != old) {
            slot = i;
            break;
        }
    }
    __atomic_store_n(&t->bucket[(h + (uint32_t)slot) % BUCKETS], seq, __ATOMIC_RELEASE);
    return (int)seq;
}

int cvr_name_get(int index, char *out, size_t size)
{
    if (index <= 0 || (uint32_t)index > SEQ_LIMIT)
        return 0;
    struct names *t = table();
    return t && read_entry(t, (uint32_t)index, out, size, 0);
}

void cvr_placeholder_v4(int index, struct in_addr *out)
{
    out->s_addr = htonl(0xF0000000u | ((uint32_t)index & SEQ_LIMIT));
}

void cvr_placeholder_v6(int index, struct in6_addr *out)
{
    memset(out, 0, sizeof *out);
    uint32_t v = (uint32_t)index & SEQ_LIMIT;
    out->s6_addr[0] = 0x01;
    out->s6_addr[13] = (uint8_t)(v >> 16);
    out->s6_addr[14] = (uint8_t)(v >> 8);
    out->s6_addr[15] = (uint8_t)v;
}

int cvr_placeholder_index(const struct sockaddr *addr, socklen_t len)
{
    uint32_t v = 0;
    if (addr->sa_family == AF_INET && len >= sizeof(struct sockaddr_in)) {
        uint32_t a = ntohl(((const struct sockaddr_in *)addr)->sin_addr.s_addr);
        if ((a & 0xFF000000u) != 0xF0000000u)
            return -1;
        v = a & SEQ_LIMIT;
    } else if (addr->sa_family == AF_INET6 && len >= sizeof(struct sockaddr_in6)) {
        const uint8_t *b = ((const struct sockaddr_in6 *)addr)->sin6_addr.s6_addr;
        static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        static const uint8_t discard[13] = {0x01, 0};
        if (memcmp(b, mapped, 12) == 0 && b[12] == 0xF0)
            v = ((uint32_t)b[13] << 16) | ((uint32_t)b[14] << 8) | b[15];
        else if (memcmp(b, discard, 13) == 0)
            v = ((uint32_t)b[13] << 16) | ((uint32_t)b[14] << 8) | b[15];
        else
            return -1;
    } else {
        return -1;
    }
    /* In the range but not a name we know (any more). */
    char name[NAME_BYTES];
    if (v == 0 || !cvr_name_get((int)v, name, sizeof name))
        return -2;
    return (int)v;
}

int cvr_is_localhost_name(const char *name)
{
    size_t n = strlen(name);
    if (n > 1 && name[n - 1] == '.')
        --n;
    if (n == 9 && strncasecmp(name, "localhost", 9) == 0)
        return 1;
    /* At least one character must come before the suffix, so a.localhost matches and .localhost
       alone does not. */
    return n > 10 && strncasecmp(name + n - 10, ".localhost", 10) == 0;
}
