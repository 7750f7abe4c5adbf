// SPDX-License-Identifier: GPL-3.0-or-later
/* Reading the configuration block and deciding whether this process is
 * redirected. The decision is cached: the block stays mapped, and whether it
 * is still there, the rules and the proxy are looked at again at most once a
 * second, by the first call that finds the second over. */
#define _GNU_SOURCE
#include "cvr.h"

#include "../blockopen.h"
#include "../sharedlayout.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#define REFRESH_MS 1000
#define MAX_NAME 128

static pthread_once_t g_once = PTHREAD_ONCE_INIT;
static int g_disabled;
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

/* The process's own names: the executable's file name, argv[0]'s and the
 * listed program that started it (CVR_MARKER_ENV), folded for comparison,
 * ".exe" stripped. */
#define SELF_NAMES 3
static uint32_t g_self[SELF_NAMES][MAX_NAME];
static int g_self_len[SELF_NAMES];
static char g_self_latin1[SELF_NAMES][32];
static char g_self_utf8[SELF_NAMES][MAX_NAME];
/* "CORVANE_LISTED=<name>" for the processes this one starts while listed. */
static char g_marker[sizeof CVR_MARKER_ENV + MAX_NAME];
static int g_inherited;

static const unsigned char *volatile g_block;
static const unsigned char *g_view; /* the newest mapping */
static dev_t g_block_dev;
static ino_t g_block_ino;
static int64_t g_next_refresh;
static int g_refreshed;
static int g_listed;
static char g_matched[32];
static struct cvr_proxy g_proxy;
static int g_proxy_ok;

int64_t cvr_now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static uint32_t fold(uint32_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    return c;
}

/* Drops a trailing ".exe" and anything up to the last path separator. */
static int trim_name(uint32_t *s, int n)
{
    if (n >= 4 && s[n - 4] == '.' && s[n - 3] == 'e' && s[n - 2] == 'x' && s[n - 1] == 'e')
        n -= 4;
    int start = 0;
    for (int i = 0; i < n; ++i) {
        if (s[i] == '/' || s[i] == '\\')
            start = i + 1;
    }
    if (start > 0) {
        memmove(s, s + start, (size_t)(n - start) * sizeof *s);
        n -= start;
    }
    return n;
}

/* UTF-8 to folded code points; invalid bytes are taken as Latin-1. */
static int decode_utf8(const char *in, uint32_t *out, int max)
{
    const unsigned char *p = (const unsigned char *)in;
    int n = 0;
    while (*p && n < max) {
        uint32_t c = *p++;
        if (c >= 0xC2 && c <= 0xDF && (p[0] & 0xC0) == 0x80) {
            c = ((c & 0x1F) << 6) | (p[0] & 0x3F);
            p += 1;
        } else if (c >= 0xE0 && c <= 0xEF && (p[0] & 0xC0) == 0x80 && (p[1] & 0xC0) == 0x80) {
            c = ((c & 0x0F) << 12) | ((uint32_t)(p[0] & 0x3F) << 6) | (p[1] & 0x3F);
            p += 2;
        } else if (c >= 0xF0 && c <= 0xF4 && (p[0] & 0xC0) == 0x80 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
            c = ((c & 0x07) << 18) | ((uint32_t)(p[0] & 0x3F) << 12) | ((uint32_t)(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            p += 3;
        }
        out[n++] = c;
    }
    return n;
}

void cvr_set_self(int slot, const char *path)
{
    const char *base = strrchr(path, '/');
    base = base ? base + 1 : path;
    strncpy(g_self_utf8[slot], base, MAX_NAME - 1);
    uint32_t cp[MAX_NAME];
    int n = decode_utf8(base, cp, MAX_NAME);
    /* The name the service shows, before folding. */
    int m = 0;
    for (int i = 0; i < n && m < 31; ++i)
        g_self_latin1[slot][m++] = cp[i] < 256 ? (char)cp[i] : '?';
    g_self_latin1[slot][m] = 0;
    for (int i = 0; i < n; ++i)
        cp[i] = fold(cp[i]);
    n = trim_name(cp, n);
    memcpy(g_self[slot], cp, (size_t)n * sizeof *cp);
    g_self_len[slot] = n;
}

/* A lock held by another thread at fork() stays held in the child. */
static void after_fork_child(void)
{
    pthread_mutex_init(&g_lock, 0);
    cvr_names_after_fork();
    cvr_feed_after_fork();
    cvr_fd_after_fork();
}

static void init_once(void)
{
    /* Set-uid and similar processes are left alone entirely. */
    if (getauxval(AT_SECURE)) {
        g_disabled = 1;
        return;
    }
    pthread_atfork(0, 0, after_fork_child);
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        static const char deleted[] = " (deleted)";
        size_t len = (size_t)n, dl = sizeof deleted - 1;
        if (len > dl && strcmp(exe + len - dl, deleted) == 0)
            exe[len - dl] = 0;
        cvr_set_self(0, exe);
    }
    extern char *program_invocation_name;
    if (program_invocation_name && *program_invocation_name)
        cvr_set_self(1, program_invocation_name);
    /* Started by a listed program: listed under that program's name, and so
     * is everything this process starts. */
    const char *parent = getenv(CVR_MARKER_ENV);
    if (parent && parent[0] && !strchr(parent, '/') && strlen(parent) < MAX_NAME) {
        cvr_set_self(2, parent);
        snprintf(g_marker, sizeof g_marker, CVR_MARKER_ENV "=%s", parent);
        g_inherited = 1;
    }
}

static int rule_matches(const unsigned char *entry)
{
    uint32_t cp[MAX_NAME];
    int n = 0;
    for (int i = 0; i < 127; ++i) {
        uint32_t u = entry[2 * i] | ((uint32_t)entry[2 * i + 1] << 8);
        if (u == 0)
            break;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < 127) {
            uint32_t lo = entry[2 * i + 2] | ((uint32_t)entry[2 * i + 3] << 8);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        cp[n++] = fold(u);
    }
    n = trim_name(cp, n);
    if (n == 0)
        return -1;
    for (int s = SELF_NAMES - 1; s >= 0; --s) {
        if (g_self_len[s] == n && memcmp(g_self[s], cp, (size_t)n * sizeof *cp) == 0)
            return s;
    }
    return -1;
}

static int parse_proxy(const unsigned char *b, struct cvr_proxy *p)
{
    char type[CORVANE_CFG_PROXY_TYPE_SIZE], host[CORVANE_CFG_PROXY_HOST_SIZE];
    memcpy(type, b + CORVANE_CFG_PROXY_TYPE, sizeof type);
    memcpy(host, b + CORVANE_CFG_PROXY_HOST, sizeof host);
    if (!memchr(type, 0, sizeof type) || !memchr(host, 0, sizeof host) || strcasecmp(type, "socks5") != 0)
        return 0;
    unsigned port = b[CORVANE_CFG_PROXY_PORT] | ((unsigned)b[CORVANE_CFG_PROXY_PORT + 1] << 8);
    if (port == 0)
        return 0;
    memset(p, 0, sizeof *p);
    if (inet_pton(AF_INET, host, &p->v4.sin_addr) == 1) {
        p->family = AF_INET;
        p->v4.sin_family = AF_INET;
        p->v4.sin_port = htons((uint16_t)port);
        /* The same address for sockets of the other family. */
        p->v6.sin6_family = AF_INET6;
        p->v6.sin6_port = p->v4.sin_port;
        p->v6.sin6_addr.s6_addr[10] = 0xff;
        p->v6.sin6_addr.s6_addr[11] = 0xff;
        memcpy(&p->v6.sin6_addr.s6_addr[12], &p->v4.sin_addr, 4);
        return 1;
    }
    if (inet_pton(AF_INET6, host, &p->v6.sin6_addr) == 1) {
        p->family = AF_INET6;
        p->v6.sin6_family = AF_INET6;
        p->v6.sin6_port = htons((uint16_t)port);
        return 1;
    }
    return 0;
}

/* Looks the block up again (corvane_block_open: a regular object of this
 * user that nobody else may write, large enough). A new object (the program started again) is
 * mapped; a missing or untrusted one means no block. Old views stay mapped:
 * another thread may be reading one right now. */
static void open_block(void)
{
    int fd = corvane_block_open(CORVANE_CONFIG_BLOCK_NAME, CORVANE_CONFIG_BLOCK_SIZE, 0, 0);
    if (fd < 0) {
        g_block = 0;
        return;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        syscall(SYS_close, fd);
        g_block = 0;
        return;
    }
    if (g_view && st.st_dev == g_block_dev && st.st_ino == g_block_ino) {
        syscall(SYS_close, fd);
        g_block = g_view;
        return;
    }
    void *view = mmap(0, CORVANE_CONFIG_BLOCK_SIZE, PROT_READ, MAP_SHARED, fd, 0);
    syscall(SYS_close, fd);
    if (view == MAP_FAILED) {
        g_block = 0;
        return;
    }
    g_block_dev = st.st_dev;
    g_block_ino = st.st_ino;
    g_view = view;
    g_block = view;
}

int cvr_read_block(const unsigned char *b, char matched[32], struct cvr_proxy *proxy)
{
    int32_t count;
    memcpy(&count, b + CORVANE_CFG_RULE_COUNT, 4);
    if (count < 0)
        count = 0;
    if (count > CORVANE_CFG_MAX_RULES)
        count = CORVANE_CFG_MAX_RULES;
    int listed = 0;
    for (int i = 0; i < count && !listed; ++i) {
        int s = rule_matches(b + CORVANE_CFG_RULES + CORVANE_CFG_RULE_SIZE * i);
        if (s >= 0) {
            listed = 1;
            memcpy(matched, g_self_latin1[s], 32);
            char marker[sizeof g_marker];
            snprintf(marker, sizeof marker, CVR_MARKER_ENV "=%s", g_self_utf8[s]);
            /* Written only when it changes: exec calls read it unlocked. */
            if (!g_inherited && strcmp(marker, g_marker) != 0)
                memcpy(g_marker, marker, sizeof marker);
        }
    }
    return listed | (parse_proxy(b, proxy) ? 2 : 0);
}

static void refresh(int64_t now)
{
    open_block();
    const unsigned char *b = g_block;
    int found = 0;
    struct cvr_proxy proxy;
    if (b)
        found = cvr_read_block(b, g_matched, &proxy);
    int listed = found & 1;
    int proxy_ok = (found & 2) != 0;
    if (proxy_ok)
        g_proxy = proxy;
    g_proxy_ok = proxy_ok;
    __atomic_store_n(&g_listed, listed, __ATOMIC_RELEASE);
    __atomic_store_n(&g_next_refresh, now + REFRESH_MS, __ATOMIC_RELEASE);
    __atomic_store_n(&g_refreshed, 1, __ATOMIC_RELEASE);
}

/* Looks at the block again when the second is over. */
static void update(void)
{
    int64_t now = cvr_now_ms();
    if (now >= __atomic_load_n(&g_next_refresh, __ATOMIC_ACQUIRE)) {
        /* The first decision must wait for the first look; later ones keep
         * the previous answer while another thread looks again. */
        if (!__atomic_load_n(&g_refreshed, __ATOMIC_ACQUIRE)) {
            pthread_mutex_lock(&g_lock);
            if (!g_refreshed)
                refresh(now);
            pthread_mutex_unlock(&g_lock);
        } else if (pthread_mutex_trylock(&g_lock) == 0) {
            if (now >= g_next_refresh)
                refresh(now);
            pthread_mutex_unlock(&g_lock);
        }
    }
}

const char *cvr_child_marker(void)
{
    pthread_once(&g_once, init_once);
    if (g_disabled)
        return 0;
    if (g_inherited)
        return g_marker;
    update();
    if (!__atomic_load_n(&g_listed, __ATOMIC_ACQUIRE))
        return 0;
    return g_marker;
}

int cvr_decide(struct cvr_proxy *proxy)
{
    pthread_once(&g_once, init_once);
    if (g_disabled)
        return CVR_PASS;
    update();
    const unsigned char *b = g_block;
    if (!b || b[CORVANE_CFG_MAGIC] != 2)
        return CVR_PASS;
    const unsigned char state = __atomic_load_n(&b[CORVANE_CFG_CONNECTED], __ATOMIC_RELAXED);
    if (state == CORVANE_CFG_DIRECT || !__atomic_load_n(&g_listed, __ATOMIC_ACQUIRE))
        return CVR_PASS;
    /* Blocked, and any state this module does not know, fail closed. */
    if (state != CORVANE_CFG_REDIRECTED)
        return CVR_BLOCK;
    int mode = CVR_BLOCK;
    pthread_mutex_lock(&g_lock);
    if (g_proxy_ok) {
        mode = CVR_REDIRECT;
        if (proxy)
            *proxy = g_proxy;
    }
    pthread_mutex_unlock(&g_lock);
    return mode;
}

const char *cvr_program_name(void)
{
    return g_matched;
}
