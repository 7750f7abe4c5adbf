// SPDX-License-Identifier: GPL-3.0-or-later
/* The SOCKS5 handshake on the program's own socket, and the state of each
 * redirected descriptor.
 *
 * A blocking socket gets the whole handshake inside connect(). A non-blocking
 * one must not wait for the far end: connect() talks to the proxy (loopback)
 * up to the request, then answers EINPROGRESS; the program may write at once
 * (the proxy keeps the data until the stream is open) and the proxy's reply is
 * taken off the socket by the first read, before the program's data. */
#define _GNU_SOURCE
#include "cvr.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

/* Entries live in chunks of 1024 that are mapped on first use: descriptor 2050 is entry 2 of chunk
   2. A chunk in the table is never unmapped, so pointers to entries stay valid. */
#define CHUNK 1024
#define CHUNKS 1024 /* descriptors up to 1M are tracked */
/* Descriptors share locks by remainder, so 3 and 67 use the same one and may wait for each other. */
#define STRIPES 64
#define LOCAL_WAIT_MS 3000         /* the proxy on loopback answers at once */
#define REPLY_WAIT_MS (180 * 1000) /* a blocking connect waits for the far end */

/* Stays 0 until an entry is first asked for, which lets cvr_fd_clear return at once in a process
   that tracks nothing. */
CVR_HIDDEN int cvr_fd_any;
static struct cvr_fdent *g_chunks[CHUNKS];
static pthread_mutex_t g_stripes[STRIPES] = {[0 ... STRIPES - 1] = PTHREAD_MUTEX_INITIALIZER};

/* The handshake uses raw system calls so that it does not come back through the hooks. A hooked
   receive inside take_reply would wait for the stripe lock its own thread already holds. */
static long sys_connect(int fd, const void *a, socklen_t l)
{
    return syscall(SYS_connect, fd, a, l);
}

static long sys_send(int fd, const void *b, size_t n, int flags)
{
    /* If the proxy has gone away the send fails with EPIPE instead of killing the program with
       SIGPIPE. */
    return syscall(SYS_sendto, fd, b, n, flags | MSG_NOSIGNAL, 0, 0);
}

static long sys_recv(int fd, void *b, size_t n, int flags)
{
    return syscall(SYS_recvfrom, fd, b, n, flags, 0, 0);
}

/* 1 ready, 0 timed out, -1 error or signal (errno set). */
static int wait_fd(int fd, short events, int ms)
{
    struct pollfd p = {fd, events, 0};
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    /* The last argument is the size in bytes of the kernel's signal set. An error or hangup also
       counts as ready, and the call that follows brings it to light. */
    long r = syscall(SYS_ppoll, &p, 1, &ts, 0, 8);
    if (r < 0)
        return -1;
    return r > 0;
}

struct cvr_fdent *cvr_fd_lookup(int fd)
{
    if (fd < 0 || fd >= CHUNK * CHUNKS)
        return 0;
    struct cvr_fdent *c = __atomic_load_n(&g_chunks[fd / CHUNK], __ATOMIC_ACQUIRE);
    return c ? &c[fd % CHUNK] : 0;
}

static struct cvr_fdent *fd_create(int fd)
{
    if (fd < 0 || fd >= CHUNK * CHUNKS)
        return 0;
    struct cvr_fdent *c = __atomic_load_n(&g_chunks[fd / CHUNK], __ATOMIC_ACQUIRE);
    if (!c) {
        void *p = mmap(0, CHUNK * sizeof(struct cvr_fdent), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return 0;
        struct cvr_fdent *expected = 0;
        /* Two threads may map the same chunk at once. The exchange lets one win; the loser unmaps
           its own copy and takes the winner's pointer, which the failed exchange left in expected. */
        if (__atomic_compare_exchange_n(&g_chunks[fd / CHUNK], &expected, (struct cvr_fdent *)p, 0, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE)) {
            c = p;
        } else {
            munmap(p, CHUNK * sizeof(struct cvr_fdent));
            c = expected;
        }
    }
    /* Without this cvr_fd_clear would return early and leave stale state behind when the number is
       reused. */
    __atomic_store_n(&cvr_fd_any, 1, __ATOMIC_RELAXED);
    return &c[fd % CHUNK];
}

void cvr_fd_clear(int fd)
{
    if (CVR_LIKELY(!__atomic_load_n(&cvr_fd_any, __ATOMIC_RELAXED)))
        return;
    struct cvr_fdent *e = cvr_fd_lookup(fd);
    if (!e)
        return;
    /* Written only when something is set, so closing an unused descriptor does not dirty its page. */
    if (__atomic_load_n(&e->state, __ATOMIC_RELAXED) != CVR_FD_NONE)
        __atomic_store_n(&e->state, CVR_FD_NONE, __ATOMIC_RELEASE);
    if (e->checked)
        e->checked = 0;
}

struct cvr_fdent *cvr_fd_entry(int fd)
{
    return fd_create(fd);
}

void cvr_fd_after_fork(void)
{
    /* A lock held by another thread at the fork would stay locked in the child, where nobody is
       left to release it. */
    for (int i = 0; i < STRIPES; ++i)
        pthread_mutex_init(&g_stripes[i], 0);
}

static uint64_t fd_inode(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return 0;
    return (uint64_t)st.st_ino;
}

/* take_reply calls this only for codes other than 0. Those without a case of their own, such as 1
   and 5, become ECONNREFUSED. */
static int reply_error(unsigned code)
{
    switch (code) {
    case 2:
        return EACCES;
    case 3:
        return ENETUNREACH;
    case 4:
        return EHOSTUNREACH;
    case 6:
        return ETIMEDOUT;
    default:
        return ECONNREFUSED;
    }
}

/* Takes the proxy's reply off the socket, never more. 1 done, -1 with errno
 * (EAGAIN when it has not all arrived on a non-blocking read). */
static int take_reply(int fd, struct cvr_fdent *e, int dontwait)
{
    for (;;) {
        /* Two bytes are enough to tell a refusal, so it is reported without waiting for the rest
           of the reply. */
        if (e->have >= 2 && (e->hdr[0] != 5 || e->hdr[1] != 0)) {
            e->error = e->hdr[0] != 5 ? ECONNREFUSED : (uint32_t)reply_error(e->hdr[1]);
            __atomic_store_n(&e->state, CVR_FD_FAILED, __ATOMIC_RELEASE);
            errno = (int)e->error;
            return -1;
        }
        /* The full length is 4 bytes of header, the address and 2 of port: 10 for IPv4 and 22 for
           IPv6. A name adds its length byte, so one of 11 characters makes 18. */
        if (e->need == 0 && e->have >= 4) {
            switch (e->hdr[3]) {
            case 1:
                e->need = 10;
                break;
            case 4:
                e->need = 22;
                break;
            case 3:
                /* With only 4 bytes in, the name's length is not known yet; need stays 0 and the
                   next round asks for a single byte. */
                if (e->have >= 5)
                    e->need = (uint16_t)(e->hdr[4] + 7);
                break;
            default:
                e->error = ECONNREFUSED;
                __atomic_store_n(&e->state, CVR_FD_FAILED, __ATOMIC_RELEASE);
                errno = ECONNREFUSED;
                return -1;
            }
        }
        if (e->need && e->have >= e->need) {
            __atomic_store_n(&e->state, CVR_FD_REDIRECTED, __ATOMIC_RELEASE);
            return 1;
        }
        /* Asks for no more than is certain to belong to the reply. An IPv4 reply is read as 4
           bytes and then 6; one more byte would swallow the start of the program's data. */
        size_t want = e->need ? (size_t)(e->need - e->have) : (e->have < 4 ? 4u - e->have : 5u - e->have);
        unsigned char buf[4 + 1 + 255 + 2];
        long r = sys_recv(fd, buf, want, dontwait ? MSG_DONTWAIT : MSG_WAITALL);
        if (r < 0)
            return -1; /* EAGAIN and EINTR included: the program sees them */
        /* The proxy closed the connection before its reply was complete, which the program sees as
           a refused connection. */
        if (r == 0) {
            e->error = ECONNREFUSED;
            __atomic_store_n(&e->state, CVR_FD_FAILED, __ATOMIC_RELEASE);
            errno = ECONNREFUSED;
            return -1;
        }
        for (long i = 0; i < r; ++i) {
            /* Only the start is kept, as it holds the status, type and length. The rest of the
               address is counted and dropped. */
            if (e->have + i < (long)sizeof e->hdr)
                e->hdr[e->have + i] = buf[i];
        }
        /* Progress is kept in the entry, so a read that ends with EAGAIN or EINTR is continued by
           the next call where it stopped. */
        e->have = (uint16_t)(e->have + r);
    }
}

int cvr_fd_ready(int fd, struct cvr_fdent *e, int flags)
{
    uint32_t state = __atomic_load_n(&e->state, __ATOMIC_ACQUIRE);
    if (CVR_LIKELY(state == CVR_FD_REDIRECTED))
        return 1;
    if (state == CVR_FD_NONE)
        return 1;
    pthread_mutex_t *m = &g_stripes[fd % STRIPES];
    /* Held while the reply is read, so that two threads reading the same socket can't each take a
       part of it. */
    pthread_mutex_lock(m);
    int r = 1;
    /* Read again under the lock, since another thread may have finished the reply while this one
       waited. */
    state = e->state;
    if (state == CVR_FD_PENDING || state == CVR_FD_FAILED) {
        if (e->ino != fd_inode(fd)) {
            /* The descriptor was closed behind our back and reused. */
            __atomic_store_n(&e->state, CVR_FD_NONE, __ATOMIC_RELEASE);
        } else if (state == CVR_FD_FAILED) {
            /* The failure stays with the descriptor, so each later read gets the same error. */
            errno = (int)e->error;
            r = -1;
        } else {
            int dontwait = (flags & MSG_DONTWAIT) || (fcntl(fd, F_GETFL) & O_NONBLOCK);
            r = take_reply(fd, e, dontwait);
        }
    }
    pthread_mutex_unlock(m);
    return r;
}

static int send_all(int fd, const unsigned char *b, size_t n, int nonblock)
{
    while (n > 0) {
        /* A send may take only part of the buffer, so the pointer and count move on until nothing
           is left. */
        long r = sys_send(fd, b, n, 0);
        if (r > 0) {
            b += r;
            n -= (size_t)r;
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        /* The handshake can't be left half sent, so even a non-blocking socket waits here, for at
           most 3 seconds at a time. */
        if (r < 0 && nonblock && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (wait_fd(fd, POLLOUT, LOCAL_WAIT_MS) != 1)
                return -1;
            continue;
        }
        return -1;
    }
    return 0;
}

/* The limit applies to each wait and not to the whole, so bytes that trickle in start it afresh. */
static int recv_exact(int fd, unsigned char *b, size_t n, int ms)
{
    while (n > 0) {
        int w = wait_fd(fd, POLLIN, ms);
        if (w == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        long r = sys_recv(fd, b, n, MSG_DONTWAIT);
        if (r == 0) {
            errno = ECONNREFUSED;
            return -1;
        }
        if (r < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return -1;
        }
        b += r;
        n -= (size_t)r;
    }
    return 0;
}

/* The greeting: no authentication, or user name and password that name
 * the program (sharedlayout.h), which the proxy prefers when it isolates
 * streams by them. 0 done, -1 with errno. */
static int socks_greet(int fd, int nonblock)
{
    static const unsigned char hello[4] = {5, 2, 0, 2};
    unsigned char method[2];
    if (send_all(fd, hello, sizeof hello, nonblock) != 0 || recv_exact(fd, method, 2, LOCAL_WAIT_MS) != 0)
        return -1;
    if (method[0] != 5 || (method[1] != 0 && method[1] != 2)) {
        errno = ECONNREFUSED;
        return -1;
    }
    if (method[1] == 0)
        return 0;
    unsigned char auth[3 + 255 + 20];
    size_t n = 0;
    const char *user = cvr_program_name();
    size_t ul = strnlen(user, 255);
    if (ul == 0) {
        user = "?";
        ul = 1;
    }
    auth[n++] = 1;
    auth[n++] = (unsigned char)ul;
    memcpy(auth + n, user, ul);
    n += ul;
    char pass[20];
    int pl = snprintf(pass, sizeof pass, "%lu", (unsigned long)geteuid());
    auth[n++] = (unsigned char)pl;
    memcpy(auth + n, pass, (size_t)pl);
    n += (size_t)pl;
    unsigned char status[2];
    if (send_all(fd, auth, n, nonblock) != 0 || recv_exact(fd, status, 2, LOCAL_WAIT_MS) != 0)
        return -1;
    if (status[0] != 1 || status[1] != 0) {
        errno = ECONNREFUSED;
        return -1;
    }
    return 0;
}

/* Connects to the proxy, waiting only for loopback. */
static int connect_proxy(int fd, const struct cvr_proxy *proxy, int domain)
{
    const void *addr;
    socklen_t len;
    /* An AF_INET6 socket needs an IPv6 address, so it gets that form of the proxy whatever family
       the proxy has. An IPv4 socket can only use an IPv4 proxy. */
    if (domain == AF_INET6) {
        addr = &proxy->v6;
        len = sizeof proxy->v6;
    } else if (proxy->family == AF_INET) {
        addr = &proxy->v4;
        len = sizeof proxy->v4;
    } else {
        errno = ENETUNREACH;
        return -1;
    }
    if (sys_connect(fd, addr, len) == 0)
        return 0;
    /* After EINTR the kernel goes on connecting in the background, so the outcome is waited for
       instead of calling connect again. */
    if (errno != EINPROGRESS && errno != EINTR)
        return -1;
    for (;;) {
        int w = wait_fd(fd, POLLOUT, LOCAL_WAIT_MS);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            errno = w == 0 ? ETIMEDOUT : errno;
            return -1;
        }
        break;
    }
    /* A failed connect makes the socket writable too; only SO_ERROR tells the two apart. */
    int err = 0;
    socklen_t el = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el) != 0)
        return -1;
    if (err) {
        errno = err;
        return -1;
    }
    return 0;
}

int cvr_socks_connect(int fd, const struct sockaddr *dest, socklen_t len, const struct cvr_proxy *proxy, int name_index)
{
    int domain = 0;
    socklen_t dl = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &dl) != 0)
        return -1;
    struct cvr_fdent *e = fd_create(fd);
    uint64_t ino = fd_inode(fd);
    int nonblock = (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0;

    /* A blocking connect interrupted while it waited for the far end is
     * resumed by the program calling connect again. A non-blocking one is
     * connected as far as the program can tell (it may write). */
    if (e && e->state == CVR_FD_PENDING && e->ino == ino) {
        if (nonblock) {
            errno = EISCONN;
            return -1;
        }
        int r = cvr_fd_ready(fd, e, 0);
        return r == 1 ? 0 : -1;
    }

    unsigned char req[4 + 1 + 255 + 2];
    size_t rl = 0;
    req[rl++] = 5;
    req[rl++] = 1;
    req[rl++] = 0;
    uint16_t port;
    if (name_index >= 0) {
        char name[256];
        if (!cvr_name_get(name_index, name, sizeof name)) {
            errno = ENETUNREACH;
            return -1;
        }
        size_t n = strlen(name);
        req[rl++] = 3;
        req[rl++] = (unsigned char)n;
        memcpy(req + rl, name, n);
        rl += n;
    } else if (dest->sa_family == AF_INET) {
        req[rl++] = 1;
        memcpy(req + rl, &((const struct sockaddr_in *)dest)->sin_addr, 4);
        rl += 4;
    } else {
        const uint8_t *a = ((const struct sockaddr_in6 *)dest)->sin6_addr.s6_addr;
        static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (memcmp(a, mapped, 12) == 0) {
            req[rl++] = 1;
            memcpy(req + rl, a + 12, 4);
            rl += 4;
        } else {
            req[rl++] = 4;
            memcpy(req + rl, a, 16);
            rl += 16;
        }
    }
    port = dest->sa_family == AF_INET ? ((const struct sockaddr_in *)dest)->sin_port
                                      : ((const struct sockaddr_in6 *)dest)->sin6_port;
    memcpy(req + rl, &port, 2);
    rl += 2;

    /* Only this user's own proxy gets the connection. */
    if (!cvr_proxy_owned(proxy)) {
        errno = ECONNREFUSED;
        return -1;
    }
    if (connect_proxy(fd, proxy, domain) != 0 || socks_greet(fd, nonblock) != 0)
        return -1;
    if (send_all(fd, req, rl, nonblock) != 0)
        return -1;

    struct cvr_fdent local;
    if (!e) {
        /* Untracked descriptor: no way to take the reply later, so wait. */
        memset(&local, 0, sizeof local);
        e = &local;
        nonblock = 0;
    }
    e->error = 0;
    e->have = 0;
    e->need = 0;
    e->ino = ino;
    e->origlen = len < sizeof e->orig ? len : (uint32_t)sizeof e->orig;
    memcpy(&e->orig, dest, e->origlen);
    __atomic_store_n(&e->state, CVR_FD_PENDING, __ATOMIC_RELEASE);
    cvr_count(CVR_TCP_CONNECT, 1);
    if (nonblock) {
        errno = EINPROGRESS;
        return -1;
    }
    for (;;) {
        int w = wait_fd(fd, POLLIN, REPLY_WAIT_MS);
        if (w == 0) {
            errno = ETIMEDOUT;
            break;
        }
        if (w < 0)
            break; /* EINTR goes back to the program */
        int r = cvr_fd_ready(fd, e, 0);
        if (r == 1)
            return 0;
        if (errno != EAGAIN && errno != EINTR)
            break;
    }
    if (e == &local)
        return -1;
    if (errno != EINTR) {
        e->error = (uint32_t)errno;
        __atomic_store_n(&e->state, CVR_FD_FAILED, __ATOMIC_RELEASE);
    }
    return -1;
}
