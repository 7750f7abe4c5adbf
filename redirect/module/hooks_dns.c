// SPDX-License-Identifier: GPL-3.0-or-later
/* Name lookups of a redirected process. Nothing is asked of the local
 * resolver: a host name gets a placeholder address that connect() turns
 * back into the name for the proxy; reverse lookups and raw DNS queries are
 * refused. Numeric addresses and localhost are answered here. */
#define _GNU_SOURCE
#include "cvr.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Puts a function in the module's dynamic symbol table, so that the program's calls can bind to it
   instead of to libc's. */
#define EXPORT __attribute__((visibility("default")))

/* True for CVR_BLOCK as well as CVR_REDIRECT: a listed process without a usable proxy must not
   fall back to local lookups either. Only the mode matters here, so no proxy is asked for. */
static int active(void)
{
    return cvr_decide(0) != CVR_PASS;
}

/* The address text a name stands for here: numeric text as it is,
 * localhost as loopback, anything else as its placeholder; while blocked,
 * a name has no address at all. */
static int address_text(const char *node, int family, char *out, size_t size, int *is_name)
{
    struct in_addr a4;
    struct in6_addr a6;
    *is_name = 0;
    (void)a6;
    /* Host names never hold a colon: anything with one is an IPv6 literal. */
    if (inet_aton(node, &a4) || strchr(node, ':')) {
        strncpy(out, node, size - 1);
        out[size - 1] = 0;
        return 0;
    }
    if (cvr_is_localhost_name(node)) {
        strncpy(out, family == AF_INET6 ? "::1" : "127.0.0.1", size);
        return 0;
    }
    if (cvr_decide(0) == CVR_BLOCK)
        return EAI_FAIL;
    int index = cvr_name_add(node);
    if (index == -1)
        return EAI_NONAME;
    if (index < 0)
        return EAI_MEMORY;
    *is_name = 1;
    if (family == AF_INET6) {
        cvr_placeholder_v6(index, &a6);
        inet_ntop(AF_INET6, &a6, out, (socklen_t)size);
    } else {
        cvr_placeholder_v4(index, &a4);
        inet_ntop(AF_INET, &a4, out, (socklen_t)size);
    }
    return 0;
}

/* Swaps the host name for numeric text and lets the real function build the list. Ports, socket
   types and allocation thus stay libc's work, and the program can free the result with the
   ordinary freeaddrinfo(). */
EXPORT int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **res)
{
    CVR_REAL(int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **), getaddrinfo, EAI_SYSTEM);
    /* Without a node there is no name to look up: libc fills in the wildcard or loopback address
       itself. */
    if (!node || !active())
        return real_getaddrinfo(node, service, hints, res);
    struct addrinfo h;
    /* Works on a copy, since the caller's hints are const and the flags and family change below. */
    memset(&h, 0, sizeof h);
    if (hints)
        h = *hints;
    else
        h.ai_flags = AI_V4MAPPED;
    /* Other families are left to libc, which gets the caller's own arguments. */
    if (h.ai_family != AF_UNSPEC && h.ai_family != AF_INET && h.ai_family != AF_INET6)
        return real_getaddrinfo(node, service, hints, res);
    int want_canon = (h.ai_flags & AI_CANONNAME) != 0;
    /* Placeholders and loopback count as configured addresses. */
    h.ai_flags &= ~AI_ADDRCONFIG;
    char text[INET6_ADDRSTRLEN + 8];
    int is_name;
    /* The caller rules out a lookup itself, so libc either parses the text or fails with
       EAI_NONAME, without a query. */
    if (h.ai_flags & AI_NUMERICHOST)
        return real_getaddrinfo(node, service, &h, res);
    int r = address_text(node, h.ai_family, text, sizeof text, &is_name);
    if (r != 0)
        return r;
    /* With this flag libc can only parse the text; it never goes to a resolver. */
    h.ai_flags |= AI_NUMERICHOST;
    r = real_getaddrinfo(text, service, &h, res);
    if (r == 0 && is_name && h.ai_family == AF_UNSPEC) {
        /* A name has both kinds of address, IPv4 first: a program that
         * wants IPv6 only picks the second. libc frees the nodes one by one,
         * so the two lists can be joined. */
        struct addrinfo h6 = h, *more = 0;
        h6.ai_family = AF_INET6;
        /* If either step fails, the IPv4 list already in *res is still returned as a success. */
        if (address_text(node, AF_INET6, text, sizeof text, &is_name) == 0 &&
            real_getaddrinfo(text, service, &h6, &more) == 0) {
            /* Only the first node of a list carries the canonical name. After joining, this one
               would sit in the middle, so it is dropped. */
            if (more && more->ai_canonname) {
                free(more->ai_canonname);
                more->ai_canonname = 0;
            }
            struct addrinfo *last = *res;
            /* There may be several nodes per address: with no socket type given, libc returns one
               each for stream, datagram and raw, so three IPv4 nodes are followed by three IPv6
               ones. */
            while (last->ai_next)
                last = last->ai_next;
            last->ai_next = more;
        }
    }
    /* libc was given the placeholder and reports that text as the canonical name; the program
       should see the name it asked for. When strdup() fails, the placeholder text stays. */
    if (r == 0 && is_name && want_canon && *res && (*res)->ai_canonname) {
        char *name = strdup(node);
        if (name) {
            free((*res)->ai_canonname);
            (*res)->ai_canonname = name;
        }
    }
    return r;
}

/* Fills a hostent in the caller's buffer: one address, no aliases. */
static int fill_hostent(const char *name, int family, const void *addr, struct hostent *he, char *buf, size_t buflen)
{
    size_t alen = family == AF_INET6 ? 16 : 4;
    size_t nlen = strlen(name) + 1;
    /* Layout: three pointers, 16 bytes for the address of either family, then the name; the last
       pointer's worth is spare. With 8-byte pointers "example.org" needs 24 + 16 + 12 + 8 = 60
       bytes. A smaller buffer gives ERANGE before anything is written. */
    size_t need = 3 * sizeof(char *) + 16 + nlen + sizeof(char *);
    if (buflen < need)
        return ERANGE;
    char **ptrs = (char **)(void *)buf;
    char *abuf = buf + 3 * sizeof(char *);
    char *nbuf = abuf + 16;
    memcpy(abuf, addr, alen);
    memcpy(nbuf, name, nlen);
    /* ptrs[0] and ptrs[1] form the address list with its terminator; ptrs[2] alone is the empty
       alias list. */
    ptrs[0] = abuf;
    ptrs[1] = 0;
    ptrs[2] = 0; /* aliases */
    he->h_name = nbuf;
    he->h_aliases = &ptrs[2];
    he->h_addrtype = family;
    he->h_length = (int)alen;
    he->h_addr_list = &ptrs[0];
    return 0;
}

/* 0 and a hostent, or an h_errno value. */
static int lookup_hostent(const char *name, int family, struct hostent *he, char *buf, size_t buflen, int *err)
{
    *err = 0;
    if (family != AF_INET && family != AF_INET6)
        return NO_RECOVERY;
    char text[INET6_ADDRSTRLEN + 8];
    int is_name;
    if (address_text(name, family, text, sizeof text, &is_name) != 0)
        return HOST_NOT_FOUND;
    unsigned char addr[16];
    struct in_addr a4;
    if (family == AF_INET) {
        /* Also turns down IPv6 literals, which address_text() passes through: "::1" asked for as
           AF_INET is not found. */
        if (!inet_aton(text, &a4))
            return HOST_NOT_FOUND;
        memcpy(addr, &a4, 4);
    } else if (inet_pton(AF_INET6, text, addr) != 1) {
        /* IPv4 text asked for as IPv6: the mapped form. */
        if (!inet_aton(text, &a4))
            return HOST_NOT_FOUND;
        memset(addr, 0, 10);
        addr[10] = addr[11] = 0xff;
        memcpy(addr + 12, &a4, 4);
    }
    int r = fill_hostent(name, family, addr, he, buf, buflen);
    if (r != 0) {
        *err = r;
        /* Tells the caller to look in *err, which holds ERANGE for a buffer that is too small. */
        return NETDB_INTERNAL;
    }
    return 0;
}

/* One result shared by gethostbyname(), gethostbyname2() and gethostbyaddr(), so each successful
   call overwrites what an earlier one returned, as with libc's own versions. The lock covers only
   the filling. */
static pthread_mutex_t g_static_lock = PTHREAD_MUTEX_INITIALIZER;
static struct hostent g_static_he;
static char g_static_buf[512];

static struct hostent *static_lookup(const char *name, int family)
{
    int err;
    pthread_mutex_lock(&g_static_lock);
    int r = lookup_hostent(name, family, &g_static_he, g_static_buf, sizeof g_static_buf, &err);
    pthread_mutex_unlock(&g_static_lock);
    if (r != 0) {
        h_errno = r;
        return 0;
    }
    return &g_static_he;
}

EXPORT struct hostent *gethostbyname(const char *name)
{
    CVR_REAL(struct hostent * (*)(const char *), gethostbyname, 0);
    if (!name || !active())
        return real_gethostbyname(name);
    return static_lookup(name, AF_INET);
}

EXPORT struct hostent *gethostbyname2(const char *name, int family)
{
    CVR_REAL(struct hostent * (*)(const char *, int), gethostbyname2, 0);
    if (!name || !active())
        return real_gethostbyname2(name, family);
    return static_lookup(name, family);
}

/* Shared end of the two _r functions. The outcome is reported three ways: *result is null on
   failure, *h_errnop gets the h_errno value, and the return value is 0 or an errno code. */
static int reentrant_lookup(const char *name, int family, struct hostent *ret, char *buf, size_t buflen,
                            struct hostent **result, int *h_errnop)
{
    int err;
    int r = lookup_hostent(name, family, ret, buf, buflen, &err);
    *result = r == 0 ? ret : 0;
    if (h_errnop)
        *h_errnop = r;
    /* ERANGE has to reach the caller as the return value: it is the usual sign to retry with a
       larger buffer. */
    if (r == NETDB_INTERNAL) {
        errno = err;
        return err;
    }
    return r == 0 ? 0 : ENOENT;
}

EXPORT int gethostbyname_r(const char *name, struct hostent *ret, char *buf, size_t buflen, struct hostent **result,
                           int *h_errnop)
{
    CVR_REAL(int (*)(const char *, struct hostent *, char *, size_t, struct hostent **, int *), gethostbyname_r,
             ENOSYS);
    if (!name || !active())
        return real_gethostbyname_r(name, ret, buf, buflen, result, h_errnop);
    return reentrant_lookup(name, AF_INET, ret, buf, buflen, result, h_errnop);
}

EXPORT int gethostbyname2_r(const char *name, int family, struct hostent *ret, char *buf, size_t buflen,
                            struct hostent **result, int *h_errnop)
{
    CVR_REAL(int (*)(const char *, int, struct hostent *, char *, size_t, struct hostent **, int *), gethostbyname2_r,
             ENOSYS);
    if (!name || !active())
        return real_gethostbyname2_r(name, family, ret, buf, buflen, result, h_errnop);
    return reentrant_lookup(name, family, ret, buf, buflen, result, h_errnop);
}

/* Reverse lookups: our placeholders give their name back, loopback is
 * localhost, anything else would be a query on the wire and is refused. */
static const char *reverse_name(const void *addr, socklen_t len, int family, char *buf, size_t size)
{
    /* Both addresses live at function scope because sa still points to one of them after the
       branches end. */
    struct sockaddr_in6 s6;
    struct sockaddr_in s4;
    const struct sockaddr *sa;
    socklen_t sl;
    if (family == AF_INET && len >= 4) {
        memset(&s4, 0, sizeof s4);
        s4.sin_family = AF_INET;
        memcpy(&s4.sin_addr, addr, 4);
        sa = (const struct sockaddr *)&s4;
        sl = sizeof s4;
        if (((const unsigned char *)addr)[0] == 127)
            return "localhost";
    } else if (family == AF_INET6 && len >= 16) {
        memset(&s6, 0, sizeof s6);
        s6.sin6_family = AF_INET6;
        memcpy(&s6.sin6_addr, addr, 16);
        sa = (const struct sockaddr *)&s6;
        sl = sizeof s6;
        if (IN6_IS_ADDR_LOOPBACK(&s6.sin6_addr))
            return "localhost";
    } else {
        return 0;
    }
    /* Both negative answers, no placeholder and an unknown one, end in a null result, so the
       callers report the host as not found. */
    int index = cvr_placeholder_index(sa, sl);
    if (index >= 0 && cvr_name_get(index, buf, size))
        return buf;
    return 0;
}

EXPORT struct hostent *gethostbyaddr(const void *addr, socklen_t len, int type)
{
    CVR_REAL(struct hostent * (*)(const void *, socklen_t, int), gethostbyaddr, 0);
    if (!addr || !active())
        return real_gethostbyaddr(addr, len, type);
    /* The longest name that fits here, 255 characters, needs 24 + 16 + 256 + 8 = 304 bytes in
       fill_hostent() with 8-byte pointers, within the 512 of g_static_buf. */
    char name[256];
    const char *n = reverse_name(addr, len, type, name, sizeof name);
    if (!n) {
        h_errno = HOST_NOT_FOUND;
        return 0;
    }
    pthread_mutex_lock(&g_static_lock);
    /* n may point into the local name array; fill_hostent() copies both it and the address, so the
       result does not depend on this stack frame. */
    int r = fill_hostent(n, type, addr, &g_static_he, g_static_buf, sizeof g_static_buf);
    pthread_mutex_unlock(&g_static_lock);
    if (r != 0) {
        h_errno = NO_RECOVERY;
        return 0;
    }
    return &g_static_he;
}

EXPORT int gethostbyaddr_r(const void *addr, socklen_t len, int type, struct hostent *ret, char *buf, size_t buflen,
                           struct hostent **result, int *h_errnop)
{
    CVR_REAL(int (*)(const void *, socklen_t, int, struct hostent *, char *, size_t, struct hostent **, int *),
             gethostbyaddr_r, ENOSYS);
    if (!addr || !active())
        return real_gethostbyaddr_r(addr, len, type, ret, buf, buflen, result, h_errnop);
    char name[256];
    const char *n = reverse_name(addr, len, type, name, sizeof name);
    *result = 0;
    if (!n) {
        if (h_errnop)
            *h_errnop = HOST_NOT_FOUND;
        return ENOENT;
    }
    int r = fill_hostent(n, type, addr, ret, buf, buflen);
    if (r != 0) {
        if (h_errnop)
            *h_errnop = NETDB_INTERNAL;
        errno = r;
        return r;
    }
    *result = ret;
    if (h_errnop)
        *h_errnop = 0;
    return 0;
}

EXPORT int getnameinfo(const struct sockaddr *sa, socklen_t salen, char *host, socklen_t hostlen, char *serv,
                       socklen_t servlen, int flags)
{
    CVR_REAL(int (*)(const struct sockaddr *, socklen_t, char *, socklen_t, char *, socklen_t, int), getnameinfo,
             EAI_SYSTEM);
    /* Numeric and service-only requests need no name and go straight to libc. active() comes last,
       so they skip the configuration check too. */
    if (!sa || !host || hostlen == 0 || (flags & NI_NUMERICHOST) || !active())
        return real_getnameinfo(sa, salen, host, hostlen, serv, servlen, flags);
    int index = cvr_placeholder_index(sa, salen);
    if (index >= 0) {
        char name[256];
        if (!cvr_name_get(index, name, sizeof name))
            return EAI_NONAME;
        /* The terminator needs room as well: a name of 11 characters takes a hostlen of at least
           12. */
        if (strlen(name) >= hostlen)
            return EAI_OVERFLOW;
        strcpy(host, name);
        /* The host part is done; libc is asked for the service alone, and its result becomes the
           result of the whole call. */
        if (serv && servlen)
            return real_getnameinfo(sa, salen, 0, 0, serv, servlen, flags);
        return 0;
    }
    /* No name is known for this address, and the caller accepts nothing but a name. */
    if (flags & NI_NAMEREQD)
        return EAI_NONAME;
    /* The added flag makes libc print the address instead of sending a reverse query. */
    return real_getnameinfo(sa, salen, host, hostlen, serv, servlen, flags | NI_NUMERICHOST);
}

/* Raw DNS queries: refused while redirected. */
#define REFUSE_DNS(call)                                                                                               \
    if (active()) {                                                                                                    \
        h_errno = NO_RECOVERY;                                                                                         \
        errno = ECONNREFUSED;                                                                                          \
        return -1;                                                                                                     \
    }                                                                                                                  \
    return call

/* Each of these macros defines one exported wrapper for a given symbol. The real function is
   looked up under the same name, and if it cannot be found the wrapper returns -1 with ENOSYS,
   even when the process is not redirected. */
#define DNS_QUERY(sym)                                                                                                 \
    EXPORT int sym(const char *dname, int cls, int type, unsigned char *answer, int anslen)                            \
    {                                                                                                                  \
        CVR_REAL(int (*)(const char *, int, int, unsigned char *, int), sym, -1);                                      \
        REFUSE_DNS(real_##sym(dname, cls, type, answer, anslen));                                                      \
    }
/* The variants with a resolver state take it as void *, since it is only handed on. */
#define DNS_NQUERY(sym)                                                                                                \
    EXPORT int sym(void *state, const char *dname, int cls, int type, unsigned char *answer, int anslen)               \
    {                                                                                                                  \
        CVR_REAL(int (*)(void *, const char *, int, int, unsigned char *, int), sym, -1);                              \
        REFUSE_DNS(real_##sym(state, dname, cls, type, answer, anslen));                                               \
    }
#define DNS_QUERYDOMAIN(sym)                                                                                           \
    EXPORT int sym(const char *name, const char *domain, int cls, int type, unsigned char *answer, int anslen)         \
    {                                                                                                                  \
        CVR_REAL(int (*)(const char *, const char *, int, int, unsigned char *, int), sym, -1);                        \
        REFUSE_DNS(real_##sym(name, domain, cls, type, answer, anslen));                                               \
    }
#define DNS_NQUERYDOMAIN(sym)                                                                                          \
    EXPORT int sym(void *state, const char *name, const char *domain, int cls, int type, unsigned char *answer,        \
                   int anslen)                                                                                         \
    {                                                                                                                  \
        CVR_REAL(int (*)(void *, const char *, const char *, int, int, unsigned char *, int), sym, -1);                \
        REFUSE_DNS(real_##sym(state, name, domain, cls, type, answer, anslen));                                        \
    }
#define DNS_SEND(sym)                                                                                                  \
    EXPORT int sym(const unsigned char *msg, int msglen, unsigned char *answer, int anslen)                            \
    {                                                                                                                  \
        CVR_REAL(int (*)(const unsigned char *, int, unsigned char *, int), sym, -1);                                  \
        REFUSE_DNS(real_##sym(msg, msglen, answer, anslen));                                                           \
    }
#define DNS_NSEND(sym)                                                                                                 \
    EXPORT int sym(void *state, const unsigned char *msg, int msglen, unsigned char *answer, int anslen)               \
    {                                                                                                                  \
        CVR_REAL(int (*)(void *, const unsigned char *, int, unsigned char *, int), sym, -1);                          \
        REFUSE_DNS(real_##sym(state, msg, msglen, answer, anslen));                                                    \
    }

/* Both spellings are wrapped, with and without the leading underscores, because a program may be
   linked against either. */
DNS_QUERY(res_query)
DNS_QUERY(__res_query)
DNS_QUERY(res_search)
DNS_QUERY(__res_search)
DNS_NQUERY(res_nquery)
DNS_NQUERY(__res_nquery)
DNS_NQUERY(res_nsearch)
DNS_NQUERY(__res_nsearch)
DNS_QUERYDOMAIN(res_querydomain)
DNS_QUERYDOMAIN(__res_querydomain)
DNS_NQUERYDOMAIN(res_nquerydomain)
DNS_NQUERYDOMAIN(__res_nquerydomain)
DNS_SEND(res_send)
DNS_SEND(__res_send)
DNS_NSEND(res_nsend)
DNS_NSEND(__res_nsend)

/* Asynchronous lookups run inside libc, out of our reach: answered here at
 * once, the notification as asked. */
struct notify
{
    void (*fn)(union sigval);
    union sigval value;
};

/* Runs the program's callback on a thread of its own. The request is copied and freed first, so
   nothing leaks if the callback ends the thread. */
static void *notify_thread(void *arg)
{
    struct notify n = *(struct notify *)arg;
    free(arg);
    n.fn(n.value);
    return 0;
}

/* Completes the whole list before returning, whatever the mode. A failed lookup shows only in its
   own entry; the call itself still returns 0. */
EXPORT int getaddrinfo_a(int mode, struct gaicb *list[], int count, struct sigevent *sev)
{
    CVR_REAL(int (*)(int, struct gaicb **, int, struct sigevent *), getaddrinfo_a, EAI_SYSTEM);
    if (!active())
        return real_getaddrinfo_a(mode, list, count, sev);
    for (int i = 0; i < count; ++i) {
        struct gaicb *g = list[i];
        if (!g)
            continue;
        g->ar_result = 0;
        /* Goes through the getaddrinfo() above, so names become placeholders here too. __return is
           the field gai_error() reads, so the entry already counts as finished. */
        g->__return = getaddrinfo(g->ar_name, g->ar_service, g->ar_request, &g->ar_result);
    }
    /* With GAI_WAIT the return itself tells the caller that the results are there, so no
       notification is sent. */
    if (mode == GAI_NOWAIT && sev) {
        if (sev->sigev_notify == SIGEV_SIGNAL) {
            sigqueue(getpid(), sev->sigev_signo, sev->sigev_value);
        } else if (sev->sigev_notify == SIGEV_THREAD && sev->sigev_notify_function) {
            /* On the heap because the thread may still be starting after this function has
               returned. */
            struct notify *n = malloc(sizeof *n);
            pthread_t t;
            pthread_attr_t attr;
            if (n) {
                n->fn = sev->sigev_notify_function;
                n->value = sev->sigev_value;
                pthread_attr_init(&attr);
                /* Nobody joins this thread, so it must release its resources by itself. */
                pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
                /* Once the thread has started it owns n and frees it; only a failed start leaves
                   that to this function. */
                if (pthread_create(&t, &attr, notify_thread, n) != 0)
                    free(n);
                pthread_attr_destroy(&attr);
            }
        }
    }
    return 0;
}
