// SPDX-License-Identifier: GPL-3.0-or-later
/* The socket calls the module stands in for. Each one passes straight to the
 * next definition unless this process is redirected and the descriptor is
 * one of ours. */
#define _GNU_SOURCE
#include "cvr.h"

#include <dlfcn.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

/* Default visibility lets the dynamic linker bind the program's calls to these definitions. A hook
   that stayed hidden would be bypassed without any error. */
#define EXPORT __attribute__((visibility("default")))

#ifndef IPPROTO_MPTCP
#define IPPROTO_MPTCP 262
#endif

/* RTLD_NEXT starts the search after the object this code is in, so a hook finds the definition it
   stands in front of. A search from the beginning could return the hook itself and recurse without
   end. */
void *cvr_next(const char *name)
{
    return dlsym(RTLD_NEXT, name);
}

static int is_inet(int family)
{
    return family == AF_INET || family == AF_INET6;
}

/* Protocol 0 is the default of a stream socket. The -1 that sock_int gives on failure matches none
   of the three, so a socket whose protocol can't be read is refused like any other that is not
   TCP. */
static int tcp_protocol(int protocol)
{
    return protocol == 0 || protocol == IPPROTO_TCP || protocol == IPPROTO_MPTCP;
}

/* Addresses that never leave the machine are not sent to the proxy. */
static int is_local(const struct sockaddr *a, socklen_t len)
{
    /* The length is checked before the cast, so a short address is not read past its end; it falls
       through and counts as not local. */
    if (a->sa_family == AF_INET && len >= sizeof(struct sockaddr_in)) {
        uint32_t v = ntohl(((const struct sockaddr_in *)a)->sin_addr.s_addr);
        return (v >> 24) == 127 || v == 0;
    }
    if (a->sa_family == AF_INET6 && len >= sizeof(struct sockaddr_in6)) {
        const struct in6_addr *v = &((const struct sockaddr_in6 *)a)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(v) || IN6_IS_ADDR_UNSPECIFIED(v))
            return 1;
        if (IN6_IS_ADDR_V4MAPPED(v))
            return v->s6_addr[12] == 127 || (v->s6_addr[12] | v->s6_addr[13] | v->s6_addr[14] | v->s6_addr[15]) == 0;
    }
    return 0;
}

static unsigned port_of(const struct sockaddr *a)
{
    return ntohs(a->sa_family == AF_INET ? ((const struct sockaddr_in *)a)->sin_port
                                         : ((const struct sockaddr_in6 *)a)->sin6_port);
}

static int same_address(const struct sockaddr *a, const struct cvr_proxy *p)
{
    if (a->sa_family == AF_INET) {
        const struct sockaddr_in *v = (const struct sockaddr_in *)a;
        /* The ports are compared in network order on both sides, so no conversion is needed. The
           IPv4 form of the proxy counts only when its family says so. */
        return p->family == AF_INET && v->sin_port == p->v4.sin_port && v->sin_addr.s_addr == p->v4.sin_addr.s_addr;
    }
    /* The IPv6 form is compared whatever p->family says, in step with connect_proxy, which uses it
       for every AF_INET6 socket. */
    const struct sockaddr_in6 *v = (const struct sockaddr_in6 *)a;
    return v->sin6_port == p->v6.sin6_port && memcmp(&v->sin6_addr, &p->v6.sin6_addr, 16) == 0;
}

/* On failure errno is left as getsockopt set it, and redirect_connect passes that on to the
   program when the type can't be read. */
static int sock_int(int fd, int option)
{
    int v = -1;
    socklen_t l = sizeof v;
    if (getsockopt(fd, SOL_SOCKET, option, &v, &l) != 0)
        return -1;
    return v;
}

static int redirect_connect(int fd, const struct sockaddr *addr, socklen_t len, int *handled)
{
    *handled = 0;
    if (!addr || len < sizeof(struct sockaddr_in) || !is_inet(addr->sa_family))
        return 0;
    if (addr->sa_family == AF_INET6 && len < sizeof(struct sockaddr_in6))
        return 0;
    struct cvr_proxy proxy;
    int mode = cvr_decide(&proxy);
    if (mode == CVR_PASS)
        return 0;
    *handled = 1;
    int type = sock_int(fd, SO_TYPE);
    if (type < 0)
        return -1;
    if (type != SOCK_STREAM || !tcp_protocol(sock_int(fd, SO_PROTOCOL))) {
        /* No datagrams around the proxy while redirected. */
        errno = EACCES;
        return -1;
    }
    int index = cvr_placeholder_index(addr, len);
    if (index == -1 && is_local(addr, len)) {
        /* A resolver on loopback (a stub such as 127.0.0.53) would answer
         * from the network: names go to the proxy only. */
        if (port_of(addr) == 53) {
            errno = ECONNREFUSED;
            return -1;
        }
        *handled = 0;
        return 0;
    }
    if (mode == CVR_BLOCK) {
        errno = ECONNREFUSED;
        return -1;
    }
    if (index == -1 && same_address(addr, &proxy)) {
        *handled = 0;
        return 0;
    }
    if (index == -2) {
        errno = ENETUNREACH;
        return -1;
    }
    return cvr_socks_connect(fd, addr, len, &proxy, index);
}

EXPORT int connect(int fd, const struct sockaddr *addr, socklen_t len)
{
    CVR_REAL(int (*)(int, const struct sockaddr *, socklen_t), connect, -1);
    int handled;
    int r = redirect_connect(fd, addr, len, &handled);
    if (handled)
        return r;
    /* A descriptor that now connects directly must lose its earlier state, or its next read would
       look for a proxy reply that never comes. */
    cvr_fd_clear(fd);
    return real_connect(fd, addr, len);
}

/* Datagram sockets may be made (programs probe with them) but never send:
 * connect, send, sendto, sendmsg and sendmmsg refuse them. */
EXPORT int socket(int domain, int type, int protocol)
{
    CVR_REAL(int (*)(int, int, int), socket, -1);
    int fd = real_socket(domain, type, protocol);
    /* The kernel hands out freed numbers again, so an entry may be left over from a descriptor
       that was closed without passing through close here. */
    if (fd >= 0)
        cvr_fd_clear(fd);
    return fd;
}

EXPORT int close(int fd)
{
    CVR_REAL(int (*)(int), close, -1);
    /* Cleared before the real close. Once the number is free another thread can get it at once,
       and clearing afterwards could wipe the state of that new socket. */
    cvr_fd_clear(fd);
    return real_close(fd);
}

EXPORT int dup2(int oldfd, int newfd)
{
    CVR_REAL(int (*)(int, int), dup2, -1);
    /* dup2 with equal descriptors changes nothing, so the state must stay. Otherwise newfd is
       closed as part of the call and its old state goes with it. */
    if (oldfd != newfd)
        cvr_fd_clear(newfd);
    return real_dup2(oldfd, newfd);
}

EXPORT int dup3(int oldfd, int newfd, int flags)
{
    CVR_REAL(int (*)(int, int, int), dup3, -1);
    /* With equal descriptors dup3 fails and leaves the descriptor open, so its state is kept. */
    if (oldfd != newfd)
        cvr_fd_clear(newfd);
    return real_dup3(oldfd, newfd, flags);
}

EXPORT int accept(int fd, struct sockaddr *addr, socklen_t *len)
{
    CVR_REAL(int (*)(int, struct sockaddr *, socklen_t *), accept, -1);
    int r = real_accept(fd, addr, len);
    /* An accepted connection came in from outside and has no proxy reply ahead of its data, so
       state left under this number has to go. */
    if (r >= 0)
        cvr_fd_clear(r);
    return r;
}

EXPORT int accept4(int fd, struct sockaddr *addr, socklen_t *len, int flags)
{
    CVR_REAL(int (*)(int, struct sockaddr *, socklen_t *, int), accept4, -1);
    int r = real_accept4(fd, addr, len, flags);
    if (r >= 0)
        cvr_fd_clear(r);
    return r;
}

EXPORT int getpeername(int fd, struct sockaddr *addr, socklen_t *len)
{
    CVR_REAL(int (*)(int, struct sockaddr *, socklen_t *), getpeername, -1);
    struct cvr_fdent *e = cvr_fd_active(fd);
    if (e && addr && len) {
        struct stat st;
        /* The inode shows that the number still refers to the socket the entry was made for. If
           not, the kernel answers. */
        if (fstat(fd, &st) == 0 && (uint64_t)st.st_ino == e->ino) {
            /* The program sees the peer it asked for, not the proxy. */
            socklen_t n = *len < e->origlen ? *len : e->origlen;
            /* As with the real call, the copy is cut to the caller's buffer while the length
               reports the full size: room for 8 bytes of a 16-byte address gets 8 bytes and a
               length of 16. */
            memcpy(addr, &e->orig, n);
            *len = e->origlen;
            return 0;
        }
    }
    return real_getpeername(fd, addr, len);
}

EXPORT int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    /* The argument is fetched as a pointer whatever the request and handed on unchanged, because a
       variadic call can't be forwarded as it is. */
    void *arg = va_arg(ap, void *);
    va_end(ap);
    CVR_REAL(int (*)(int, unsigned long, ...), ioctl, -1);
    if (request == FIONREAD) {
        struct cvr_fdent *e = cvr_fd_active(fd);
        /* cvr_fd_ready takes a waiting reply off the socket first, so the count from the real
           ioctl holds only the program's bytes. errno is looked at only after it has failed;
           failures other than EAGAIN go on to the real call. */
        if (e && arg && cvr_fd_ready(fd, e, MSG_DONTWAIT) != 1 && errno == EAGAIN) {
            /* Only part of the proxy's reply is there: nothing to read yet. */
            *(int *)arg = 0;
            return 0;
        }
    }
    return real_ioctl(fd, request, arg);
}

/* Receiving: take the proxy's reply first, then count what the program got. */
#define RECV_PRELUDE(flags)                                                                                            \
    struct cvr_fdent *e = cvr_fd_active(fd);                                                                           \
    if (e && cvr_fd_ready(fd, e, (flags)) != 1)                                                                        \
        return -1;

/* The state is read after the transfer because the prelude may just have moved it from pending to
   redirected, or dropped it when the descriptor turned out to be reused. */
static inline void count_recv(struct cvr_fdent *e, ssize_t r)
{
    if (e && r > 0 && __atomic_load_n(&e->state, __ATOMIC_RELAXED) == CVR_FD_REDIRECTED)
        cvr_count(CVR_TCP_RECV, (uint64_t)r);
}

static inline void count_sent(struct cvr_fdent *e, ssize_t r)
{
    if (!e || r <= 0)
        return;
    /* Pending counts as well, since the program may write before the proxy's reply has arrived. */
    uint32_t s = __atomic_load_n(&e->state, __ATOMIC_RELAXED);
    if (s == CVR_FD_REDIRECTED || s == CVR_FD_PENDING)
        cvr_count(CVR_TCP_SENT, (uint64_t)r);
}

EXPORT ssize_t read(int fd, void *buf, size_t n)
{
    CVR_REAL(ssize_t(*)(int, void *, size_t), read, -1);
    /* This has to run before the real read, or the proxy's reply would be handed to the program as
       data. read has no flags, so only O_NONBLOCK on the descriptor decides whether it waits. */
    RECV_PRELUDE(0);
    ssize_t r = real_read(fd, buf, n);
    count_recv(e, r);
    return r;
}

EXPORT ssize_t __read_chk(int fd, void *buf, size_t n, size_t buflen)
{
    /* Programs built with glibc's fortified headers call this name instead of read, so it needs
       the same treatment. buflen is passed on for the library's own bounds check. */
    CVR_REAL(ssize_t(*)(int, void *, size_t, size_t), __read_chk, -1);
    RECV_PRELUDE(0);
    ssize_t r = real___read_chk(fd, buf, n, buflen);
    count_recv(e, r);
    return r;
}

EXPORT ssize_t readv(int fd, const struct iovec *iov, int count)
{
    CVR_REAL(ssize_t(*)(int, const struct iovec *, int), readv, -1);
    RECV_PRELUDE(0);
    ssize_t r = real_readv(fd, iov, count);
    count_recv(e, r);
    return r;
}

EXPORT ssize_t recv(int fd, void *buf, size_t n, int flags)
{
    CVR_REAL(ssize_t(*)(int, void *, size_t, int), recv, -1);
    RECV_PRELUDE(flags);
    ssize_t r = real_recv(fd, buf, n, flags);
    /* Peeked data stays queued and comes back in a later read. Counting both would turn 100 bytes
       peeked and then read into 200. */
    if (!(flags & MSG_PEEK))
        count_recv(e, r);
    return r;
}

EXPORT ssize_t __recv_chk(int fd, void *buf, size_t n, size_t buflen, int flags)
{
    CVR_REAL(ssize_t(*)(int, void *, size_t, size_t, int), __recv_chk, -1);
    RECV_PRELUDE(flags);
    ssize_t r = real___recv_chk(fd, buf, n, buflen, flags);
    if (!(flags & MSG_PEEK))
        count_recv(e, r);
    return r;
}

EXPORT ssize_t recvfrom(int fd, void *buf, size_t n, int flags, struct sockaddr *addr, socklen_t *alen)
{
    CVR_REAL(ssize_t(*)(int, void *, size_t, int, struct sockaddr *, socklen_t *), recvfrom, -1);
    RECV_PRELUDE(flags);
    ssize_t r = real_recvfrom(fd, buf, n, flags, addr, alen);
    if (!(flags & MSG_PEEK))
        count_recv(e, r);
    return r;
}

EXPORT ssize_t __recvfrom_chk(int fd, void *buf, size_t n, size_t buflen, int flags, struct sockaddr *addr,
                              socklen_t *alen)
{
    CVR_REAL(ssize_t(*)(int, void *, size_t, size_t, int, struct sockaddr *, socklen_t *), __recvfrom_chk, -1);
    RECV_PRELUDE(flags);
    ssize_t r = real___recvfrom_chk(fd, buf, n, buflen, flags, addr, alen);
    if (!(flags & MSG_PEEK))
        count_recv(e, r);
    return r;
}

EXPORT ssize_t recvmsg(int fd, struct msghdr *msg, int flags)
{
    CVR_REAL(ssize_t(*)(int, struct msghdr *, int), recvmsg, -1);
    RECV_PRELUDE(flags);
    ssize_t r = real_recvmsg(fd, msg, flags);
    if (!(flags & MSG_PEEK))
        count_recv(e, r);
    return r;
}

EXPORT int recvmmsg(int fd, struct mmsghdr *vec, unsigned int n, int flags, struct timespec *timeout)
{
    CVR_REAL(int (*)(int, struct mmsghdr *, unsigned int, int, struct timespec *), recvmmsg, -1);
    RECV_PRELUDE(flags);
    int r = real_recvmmsg(fd, vec, n, flags, timeout);
    /* The result is a number of messages, not bytes, so the lengths are added one by one: two
       messages of 100 and 50 bytes count as 150. */
    if (e && r > 0 && !(flags & MSG_PEEK)) {
        for (int i = 0; i < r; ++i)
            count_recv(e, vec[i].msg_len);
    }
    return r;
}

/* Sending. A datagram socket of a redirected process may not send at all;
 * a socket once found to be something else is remembered as such. */
static int datagram_refused(int fd, struct cvr_fdent *e)
{
    /* An active entry was made by a redirected connect, which has already found the socket to be
       TCP. */
    if (e)
        return 0;
    if (cvr_decide(0) == CVR_PASS)
        return 0;
    /* The entry is created if need be so that the verdict can be kept. It is null for a descriptor
       outside the table or when memory runs out, and then the socket is examined on each send. */
    struct cvr_fdent *c = cvr_fd_entry(fd);
    if (c && c->checked)
        return 0;
    /* For a descriptor that is not a socket this gives -1, which is no internet family, so the
       real call goes ahead and reports the error. */
    int domain = sock_int(fd, SO_DOMAIN);
    if (is_inet(domain) && (sock_int(fd, SO_TYPE) != SOCK_STREAM || !tcp_protocol(sock_int(fd, SO_PROTOCOL)))) {
        errno = EACCES;
        return 1;
    }
    /* Only a pass is remembered; a refused socket is examined again next time. cvr_fd_clear drops
       the mark when the number is closed or reused. */
    if (c)
        c->checked = 1;
    return 0;
}

/* sendto and sendmsg with MSG_FASTOPEN connect as well. */
static int fastopen_connect(int fd, const struct sockaddr *addr, socklen_t len, int *flags)
{
    /* Returns 0 when the send should go on as usual, 1 when the socket is now connected through
       the proxy, and -1 with errno when connecting failed. */
    if (!(*flags & MSG_FASTOPEN) || !addr)
        return 0;
    int handled;
    int r = redirect_connect(fd, addr, len, &handled);
    if (!handled)
        return 0;
    /* On a non-blocking socket EINPROGRESS means the request has reached the proxy, and data may
       follow at once, so it counts as success here. */
    if (r != 0 && errno != EINPROGRESS)
        return -1;
    *flags &= ~MSG_FASTOPEN;
    /* The flag is gone by now because the socket is already connected; left in, it would ask the
       kernel to connect a second time. */
    return 1;
}

EXPORT ssize_t write(int fd, const void *buf, size_t n)
{
    CVR_REAL(ssize_t(*)(int, const void *, size_t), write, -1);
    struct cvr_fdent *e = cvr_fd_active(fd);
    ssize_t r = real_write(fd, buf, n);
    count_sent(e, r);
    return r;
}

EXPORT ssize_t writev(int fd, const struct iovec *iov, int count)
{
    CVR_REAL(ssize_t(*)(int, const struct iovec *, int), writev, -1);
    struct cvr_fdent *e = cvr_fd_active(fd);
    ssize_t r = real_writev(fd, iov, count);
    count_sent(e, r);
    return r;
}

EXPORT ssize_t send(int fd, const void *buf, size_t n, int flags)
{
    CVR_REAL(ssize_t(*)(int, const void *, size_t, int), send, -1);
    struct cvr_fdent *e = cvr_fd_active(fd);
    if (datagram_refused(fd, e))
        return -1;
    ssize_t r = real_send(fd, buf, n, flags);
    count_sent(e, r);
    return r;
}

EXPORT ssize_t sendto(int fd, const void *buf, size_t n, int flags, const struct sockaddr *addr, socklen_t alen)
{
    CVR_REAL(ssize_t(*)(int, const void *, size_t, int, const struct sockaddr *, socklen_t), sendto, -1);
    struct cvr_fdent *e = cvr_fd_active(fd);
    int f = fastopen_connect(fd, addr, alen, &flags);
    if (f < 0)
        return -1;
    if (f > 0) {
        /* The entry became active during the connect, so the pointer fetched before it may be null
           and the bytes would go uncounted. */
        e = cvr_fd_active(fd);
        /* The destination has already gone to the proxy in the request, so what is left is a plain
           send on a connected socket. */
        addr = 0;
        alen = 0;
    } else if (datagram_refused(fd, e)) {
        return -1;
    }
    ssize_t r = real_sendto(fd, buf, n, flags, addr, alen);
    count_sent(e, r);
    return r;
}

EXPORT ssize_t sendmsg(int fd, const struct msghdr *msg, int flags)
{
    CVR_REAL(ssize_t(*)(int, const struct msghdr *, int), sendmsg, -1);
    struct cvr_fdent *e = cvr_fd_active(fd);
    struct msghdr copy;
    /* A null msg skips the connect and reaches the real call, which reports the error. */
    int f = msg ? fastopen_connect(fd, msg->msg_name, msg->msg_namelen, &flags) : 0;
    if (f < 0)
        return -1;
    if (f > 0) {
        e = cvr_fd_active(fd);
        /* The caller's header is const, so the address is removed from a copy. The copy still
           points to the caller's buffers and must not outlive this call. */
        copy = *msg;
        copy.msg_name = 0;
        copy.msg_namelen = 0;
        msg = &copy;
    } else if (datagram_refused(fd, e)) {
        return -1;
    }
    ssize_t r = real_sendmsg(fd, msg, flags);
    count_sent(e, r);
    return r;
}

EXPORT int sendmmsg(int fd, struct mmsghdr *vec, unsigned int n, int flags)
{
    CVR_REAL(int (*)(int, struct mmsghdr *, unsigned int, int), sendmmsg, -1);
    struct cvr_fdent *e = cvr_fd_active(fd);
    if (datagram_refused(fd, e))
        return -1;
    int r = real_sendmmsg(fd, vec, n, flags);
    if (e && r > 0) {
        for (int i = 0; i < r; ++i)
            count_sent(e, vec[i].msg_len);
    }
    return r;
}

EXPORT ssize_t sendfile(int out, int in, off_t *offset, size_t count)
{
    CVR_REAL(ssize_t(*)(int, int, off_t *, size_t), sendfile, -1);
    /* Only the receiving side matters: out may be a redirected socket, while in is just the source
       of the bytes. */
    struct cvr_fdent *e = cvr_fd_active(out);
    ssize_t r = real_sendfile(out, in, offset, count);
    count_sent(e, r);
    return r;
}

EXPORT ssize_t sendfile64(int out, int in, off_t *offset, size_t count)
{
    CVR_REAL(ssize_t(*)(int, int, off_t *, size_t), sendfile64, -1);
    struct cvr_fdent *e = cvr_fd_active(out);
    ssize_t r = real_sendfile64(out, in, offset, count);
    count_sent(e, r);
    return r;
}
