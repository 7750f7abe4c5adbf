// SPDX-License-Identifier: GPL-3.0-or-later
/* Host names of a redirected process are never looked up here: each name
 * gets a placeholder address (240.0.x.y, or 100::x:y for IPv6, both ranges
 * that are never routed), and a connection to that address asks the proxy
 * for the name. Entries are never reused, so a placeholder always means the
 * same name for the life of the process. */
#define _GNU_SOURCE
#include "cvr.h"

#include <pthread.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>

#define NAME_SLOTS 65534
#define NAME_BYTES 256
#define BUCKETS 4096

struct names
{
    int32_t bucket[BUCKETS];
    int32_t next[NAME_SLOTS];
    uint32_t hash[NAME_SLOTS];
    char name[NAME_SLOTS][NAME_BYTES];
};

static struct names *g_names;
static int g_count;
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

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
    pthread_mutex_init(&g_lock, 0);
}

int cvr_name_add(const char *name)
{
    size_t n = strlen(name);
    if (n > 1 && name[n - 1] == '.')
        --n;
    if (!valid_name(name, n))
        return -1;
    uint32_t h = hash_name(name, n);
    pthread_mutex_lock(&g_lock);
    if (!g_names) {
        void *p =
            mmap(0, sizeof(struct names), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) {
            pthread_mutex_unlock(&g_lock);
            return -2;
        }
        g_names = p;
        for (int i = 0; i < BUCKETS; ++i)
            g_names->bucket[i] = -1;
    }
    struct names *t = g_names;
    for (int i = t->bucket[h % BUCKETS]; i >= 0; i = t->next[i]) {
        if (t->hash[i] == h && strncasecmp(t->name[i], name, n) == 0 && t->name[i][n] == 0) {
            pthread_mutex_unlock(&g_lock);
            return i;
        }
    }
    if (g_count >= NAME_SLOTS) {
        pthread_mutex_unlock(&g_lock);
        return -2;
    }
    int i = g_count;
    memcpy(t->name[i], name, n);
    t->name[i][n] = 0;
    t->hash[i] = h;
    t->next[i] = t->bucket[h % BUCKETS];
    t->bucket[h % BUCKETS] = i;
    __atomic_store_n(&g_count, i + 1, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&g_lock);
    return i;
}

int cvr_name_get(int index, char *out, size_t size)
{
    if (index < 0 || index >= __atomic_load_n(&g_count, __ATOMIC_ACQUIRE))
        return 0;
    size_t n = strlen(g_names->name[index]);
    if (n + 1 > size)
        return 0;
    memcpy(out, g_names->name[index], n + 1);
    return 1;
}

void cvr_placeholder_v4(int index, struct in_addr *out)
{
    uint32_t a = 0xF0000000u | (uint32_t)(index + 1);
    out->s_addr = htonl(a);
}

void cvr_placeholder_v6(int index, struct in6_addr *out)
{
    memset(out, 0, sizeof *out);
    uint32_t v = (uint32_t)(index + 1);
    out->s6_addr[0] = 0x01;
    out->s6_addr[14] = (uint8_t)(v >> 8);
    out->s6_addr[15] = (uint8_t)v;
}

int cvr_placeholder_index(const struct sockaddr *addr, socklen_t len)
{
    uint32_t v = 0;
    if (addr->sa_family == AF_INET && len >= sizeof(struct sockaddr_in)) {
        uint32_t a = ntohl(((const struct sockaddr_in *)addr)->sin_addr.s_addr);
        if ((a & 0xFFFF0000u) != 0xF0000000u)
            return -1;
        v = a & 0xFFFFu;
    } else if (addr->sa_family == AF_INET6 && len >= sizeof(struct sockaddr_in6)) {
        const uint8_t *b = ((const struct sockaddr_in6 *)addr)->sin6_addr.s6_addr;
        static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        static const uint8_t discard[14] = {0x01, 0};
        if (memcmp(b, mapped, 12) == 0 && b[12] == 0xF0 && b[13] == 0)
            v = ((uint32_t)b[14] << 8) | b[15];
        else if (memcmp(b, discard, 14) == 0)
            v = ((uint32_t)b[14] << 8) | b[15];
        else
            return -1;
    } else {
        return -1;
    }
    /* In the range but never handed out: not a name of ours. */
    if (v == 0 || (int)v > __atomic_load_n(&g_count, __ATOMIC_ACQUIRE))
        return -2;
    return (int)v - 1;
}

int cvr_is_localhost_name(const char *name)
{
    size_t n = strlen(name);
    if (n > 1 && name[n - 1] == '.')
        --n;
    if (n == 9 && strncasecmp(name, "localhost", 9) == 0)
        return 1;
    return n > 10 && strncasecmp(name + n - 10, ".localhost", 10) == 0;
}
