// SPDX-License-Identifier: GPL-3.0-or-later
/* Internals of the redirection module, shared by its source files. */
#ifndef CORVANE_CVR_H
#define CORVANE_CVR_H

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/types.h>

#define CVR_HIDDEN __attribute__((visibility("hidden")))
#define CVR_LIKELY(x) __builtin_expect(!!(x), 1)
#define CVR_UNLIKELY(x) __builtin_expect(!!(x), 0)

/* What to do with a process's network calls right now. */
enum
{
    CVR_PASS = 0,
    CVR_REDIRECT = 1,
    CVR_BLOCK = 2
};

struct cvr_proxy
{
    int family; /* AF_INET or AF_INET6 */
    struct sockaddr_in v4;
    struct sockaddr_in6 v6;
};

/* Child side of fork(), per file. */
CVR_HIDDEN void cvr_names_after_fork(void);
CVR_HIDDEN void cvr_feed_after_fork(void);
CVR_HIDDEN void cvr_fd_after_fork(void);

/* config.c */
/* The environment entry that marks the processes a listed program starts:
 * "CORVANE_LISTED=<the listed program's name>". They are listed too, under
 * that name, as long as the rules list it. */
#define CVR_MARKER_ENV "CORVANE_LISTED"
CVR_HIDDEN int cvr_decide(struct cvr_proxy *proxy);
/* The marker entry for a process started now, null when this process is
 * not listed. */
CVR_HIDDEN const char *cvr_child_marker(void);
CVR_HIDDEN const char *cvr_program_name(void);
CVR_HIDDEN int64_t cvr_now_ms(void);
/* Sets one of the process's own names (0: the executable, 1: argv[0], 2: the
 * listed program that started it) from a
 * path. */
CVR_HIDDEN void cvr_set_self(int slot, const char *path);
/* Reads a configuration block: bit 1 when a rule names this process (its
 * name as shown then in matched), bit 2 when proxy holds a usable proxy. */
CVR_HIDDEN int cvr_read_block(const unsigned char *b, char matched[32], struct cvr_proxy *proxy);

/* names.c: host names handed out as placeholder addresses, shared by the
 * user's redirected processes. A name's index is 1 or more. */
CVR_HIDDEN int cvr_name_add(const char *name);
CVR_HIDDEN int cvr_name_get(int index, char *out, size_t size);
CVR_HIDDEN void cvr_placeholder_v4(int index, struct in_addr *out);
CVR_HIDDEN void cvr_placeholder_v6(int index, struct in6_addr *out);
/* Name index of a placeholder address, -1 when it is none, -2 when it is in
 * the range but unknown. */
CVR_HIDDEN int cvr_placeholder_index(const struct sockaddr *addr, socklen_t len);
CVR_HIDDEN int cvr_is_localhost_name(const char *name);

/* socks.c: per-descriptor state of redirected connections. */
enum
{
    CVR_FD_NONE = 0,
    CVR_FD_REDIRECTED = 1,
    CVR_FD_PENDING = 2,
    CVR_FD_FAILED = 3
};

struct cvr_fdent
{
    uint32_t state;
    uint32_t error;   /* errno to report once the proxy refused */
    uint32_t checked; /* 1: known not to be an inet datagram socket */
    uint32_t spare;
    uint64_t ino;     /* socket inode, guards against a reused descriptor */
    uint16_t have;    /* reply bytes consumed so far */
    uint16_t need;    /* reply length once known, else 0 */
    uint8_t hdr[8];   /* first reply bytes */
    uint32_t origlen; /* the address the program asked for */
    struct sockaddr_in6 orig;
};

extern CVR_HIDDEN int cvr_fd_any;
CVR_HIDDEN struct cvr_fdent *cvr_fd_lookup(int fd);
CVR_HIDDEN void cvr_fd_clear(int fd);
/* The entry of a descriptor, created when missing (null past the table). */
CVR_HIDDEN struct cvr_fdent *cvr_fd_entry(int fd);
CVR_HIDDEN int cvr_fd_ready(int fd, struct cvr_fdent *e, int flags);
CVR_HIDDEN int cvr_socks_connect(int fd, const struct sockaddr *dest, socklen_t len, const struct cvr_proxy *proxy,
                                 int name_index);

static inline struct cvr_fdent *cvr_fd_active(int fd)
{
    if (CVR_LIKELY(!__atomic_load_n(&cvr_fd_any, __ATOMIC_RELAXED)))
        return 0;
    struct cvr_fdent *e = cvr_fd_lookup(fd);
    if (!e || __atomic_load_n(&e->state, __ATOMIC_ACQUIRE) == CVR_FD_NONE)
        return 0;
    return e;
}

/* owner.c: 1 when the listener that takes connections to the proxy belongs
 * to this user, 0 otherwise (someone else's, nobody's, or unknown). */
CVR_HIDDEN int cvr_proxy_owned(const struct cvr_proxy *proxy);
/* Each way on its own: the kernel's answer (-1 when it has none), and the
 * reading of /proc/net/tcp and tcp6. */
CVR_HIDDEN int cvr_proxy_owned_by_kernel(const struct cvr_proxy *proxy);
CVR_HIDDEN int cvr_proxy_owned_by_table(const struct cvr_proxy *proxy);

/* feed.c: counters for the redirect service. */
enum
{
    CVR_TCP_RECV,
    CVR_TCP_SENT,
    CVR_TCP_CONNECT,
    CVR_UDP_RECV,
    CVR_UDP_SENT,
    CVR_UDP_CONNECT
};
CVR_HIDDEN void cvr_count(int what, uint64_t amount);

/* hooks: the next definition of a libc function. */
CVR_HIDDEN void *cvr_next(const char *name);
#define CVR_REAL(type, name, fail)                                                                                     \
    static __typeof__(type) real_##name;                                                                               \
    if (CVR_UNLIKELY(!real_##name)) {                                                                                  \
        real_##name = (type)cvr_next(#name);                                                                           \
        if (!real_##name) {                                                                                            \
            errno = ENOSYS;                                                                                            \
            return fail;                                                                                               \
        }                                                                                                              \
    }

#endif
