// SPDX-License-Identifier: GPL-3.0-or-later
/* Whose is the SOCKS port? Before a listed connection goes to the proxy, the
 * listening socket that would take it must belong to this user: another
 * user who holds the port (our Tor gone, the port free) must get nothing.
 *
 * The kernel is asked for exactly that socket (sock_diag, the lookup a
 * connection would make: a hash lookup, whatever else is open). Where that
 * interface is missing, every listener on the port in /proc/net/tcp and
 * tcp6 that could take the connection must be ours. Raw system calls: the
 * module stands in for socket, sendto, read and close. */
#define _GNU_SOURCE
#include "cvr.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#define LISTEN_STATE 10 /* TCP_LISTEN */

/* 1 ours, 0 someone else's or nobody's, -1 the kernel cannot tell. */
static int ask_kernel(int family, const void *addr, uint16_t port_be)
{
    int fd = (int)syscall(SYS_socket, AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return -1;
    struct
    {
        struct nlmsghdr nlh;
        struct inet_diag_req_v2 r;
    } req;
    memset(&req, 0, sizeof req);
    req.nlh.nlmsg_len = sizeof req;
    req.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    req.nlh.nlmsg_flags = NLM_F_REQUEST;
    req.nlh.nlmsg_seq = 1;
    req.r.sdiag_family = (uint8_t)family;
    req.r.sdiag_protocol = IPPROTO_TCP;
    req.r.idiag_states = 1u << LISTEN_STATE;
    req.r.id.idiag_sport = port_be;
    memcpy(req.r.id.idiag_src, addr, family == AF_INET ? 4 : 16);
    req.r.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    req.r.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    struct sockaddr_nl kernel;
    memset(&kernel, 0, sizeof kernel);
    kernel.nl_family = AF_NETLINK;
    long r = syscall(SYS_sendto, fd, &req, sizeof req, 0, &kernel, sizeof kernel);
    union {
        struct nlmsghdr h;
        char bytes[4096];
    } reply;
    if (r == (long)sizeof req)
        r = syscall(SYS_recvfrom, fd, &reply, sizeof reply, 0, 0, 0);
    else
        r = -1;
    syscall(SYS_close, fd);
    if (r < (long)sizeof(struct nlmsghdr) || !NLMSG_OK(&reply.h, (unsigned)r))
        return -1;
    if (reply.h.nlmsg_type == NLMSG_ERROR) {
        const struct nlmsgerr *e = NLMSG_DATA(&reply.h);
        if (reply.h.nlmsg_len < NLMSG_LENGTH(sizeof *e))
            return -1;
        /* No socket takes connections there: nobody's. */
        return e->error == -ENOENT ? 0 : -1;
    }
    if (reply.h.nlmsg_type != SOCK_DIAG_BY_FAMILY || reply.h.nlmsg_len < NLMSG_LENGTH(sizeof(struct inet_diag_msg)))
        return -1;
    const struct inet_diag_msg *m = NLMSG_DATA(&reply.h);
    return m->idiag_state == LISTEN_STATE && m->idiag_uid == (uint32_t)geteuid();
}

static int hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

/* The address bytes of a /proc/net/tcp field: the kernel prints each 32-bit
 * word of the address as a number in host order, so reading it back the
 * same way gives the bytes in network order. 1 done, 0 not an address. */
static int parse_address(const char *s, unsigned char *out, int bytes)
{
    if ((int)strlen(s) != bytes * 2)
        return 0;
    for (int w = 0; w < bytes / 4; ++w) {
        uint32_t v = 0;
        for (int i = 0; i < 8; ++i) {
            int h = hex(s[w * 8 + i]);
            if (h < 0)
                return 0;
            v = v << 4 | (uint32_t)h;
        }
        memcpy(out + 4 * w, &v, 4);
    }
    return 1;
}

/* Whether a listener bound to local takes connections to addr. */
static int takes(int family, const unsigned char *local, const unsigned char *addr)
{
    static const unsigned char any[16] = {0};
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (family == AF_INET)
        return memcmp(local, addr, 4) == 0 || memcmp(local, any, 4) == 0;
    /* addr is the mapped form of an IPv4 proxy, or an IPv6 one. */
    return memcmp(local, addr, 16) == 0 || memcmp(local, any, 16) == 0 ||
           (memcmp(local, mapped, 12) == 0 && memcmp(addr, mapped, 12) == 0 && memcmp(local + 12, addr + 12, 4) == 0);
}

/* Scans one table: 1 every listener that could take a connection to
 * addr:port is ours and there is one, 0 one is not, 2 none, -1 unreadable. */
static int scan_table(const char *path, int family, const unsigned char *addr, unsigned port)
{
    int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const int bytes = family == AF_INET ? 4 : 16;
    char buf[8192];
    size_t have = 0;
    int found = 0, first = 1, foreign = 0;
    for (;;) {
        long n = syscall(SYS_read, fd, buf + have, sizeof buf - 1 - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += (size_t)n;
        buf[have] = 0;
        char *line = buf, *nl;
        while ((nl = strchr(line, '\n'))) {
            *nl = 0;
            char local_text[40];
            unsigned lport, st;
            unsigned long uid;
            unsigned char local[16];
            /* "sl: LOCAL:PORT REMOTE:PORT ST TXQ:RXQ TR:WHEN RETR UID ..."; the heading does not parse. */
            if (!first &&
                sscanf(line, " %*d: %32[0-9A-Fa-f]:%x %*[0-9A-Fa-f]:%*x %x %*x:%*x %*x:%*x %*x %lu", local_text, &lport,
                       &st, &uid) == 4 &&
                parse_address(local_text, local, bytes) && st == LISTEN_STATE && lport == port &&
                takes(family, local, addr)) {
                if (uid != (unsigned long)geteuid())
                    foreign = 1;
                found = 1;
            }
            first = 0;
            line = nl + 1;
        }
        have = (size_t)(buf + have - line);
        memmove(buf, line, have);
        if (have >= sizeof buf - 1)
            have = 0; /* no line is that long */
    }
    syscall(SYS_close, fd);
    if (foreign)
        return 0;
    return found ? 1 : 2;
}

static int scan_proc(const struct cvr_proxy *proxy)
{
    unsigned port = ntohs(proxy->family == AF_INET ? proxy->v4.sin_port : proxy->v6.sin6_port);
    int r4 = proxy->family == AF_INET
                 ? scan_table("/proc/net/tcp", AF_INET, (const unsigned char *)&proxy->v4.sin_addr, port)
                 : 2;
    /* An IPv6 listener on :: takes IPv4 connections too. */
    int r6 = scan_table("/proc/net/tcp6", AF_INET6, proxy->v6.sin6_addr.s6_addr, port);
    if (r4 == 0 || r6 == 0 || (r4 < 0 && r6 < 0))
        return 0;
    return r4 == 1 || r6 == 1;
}

/* Tests and benchmarks: each way on its own. */
int cvr_proxy_owned_by_table(const struct cvr_proxy *proxy)
{
    return scan_proc(proxy);
}

int cvr_proxy_owned_by_kernel(const struct cvr_proxy *proxy)
{
    if (proxy->family == AF_INET)
        return ask_kernel(AF_INET, &proxy->v4.sin_addr, proxy->v4.sin_port);
    return ask_kernel(AF_INET6, &proxy->v6.sin6_addr, proxy->v6.sin6_port);
}

int cvr_proxy_owned(const struct cvr_proxy *proxy)
{
    int r = cvr_proxy_owned_by_kernel(proxy);
    return r >= 0 ? r : scan_proc(proxy);
}
