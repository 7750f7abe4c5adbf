// SPDX-License-Identifier: GPL-3.0-or-later
/* libFuzzer target over the redirection module's readers. The first byte
 * picks one:
 *   0: the configuration block (the rest is the block, this process's own
 *      name first, up to a NUL),
 *   1: the proxy's SOCKS reply, arriving on the program's socket in pieces. */
#define _GNU_SOURCE
#include "redirect/module/cvr.h"
#include "redirect/sharedlayout.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

static void fuzz_block(const uint8_t *data, size_t size)
{
    const uint8_t *nul = memchr(data, 0, size < 200 ? size : 200);
    size_t name_len = nul ? (size_t)(nul - data) : 0;
    char name[201];
    memcpy(name, data, name_len);
    name[name_len] = 0;
    cvr_set_self(0, name);
    cvr_set_self(1, name);
    if (nul) {
        data += name_len + 1;
        size -= name_len + 1;
    }
    /* Exactly the block: the sanitizer sees any read past it. */
    unsigned char *block = calloc(1, CORVANE_CONFIG_BLOCK_SIZE);
    memcpy(block, data, size < CORVANE_CONFIG_BLOCK_SIZE ? size : CORVANE_CONFIG_BLOCK_SIZE);
    char matched[32];
    memset(matched, 0x7f, sizeof matched);
    struct cvr_proxy proxy;
    int found = cvr_read_block(block, matched, &proxy);
    if ((found & 1) && !memchr(matched, 0, sizeof matched))
        abort();
    if ((found & 2) && proxy.family != AF_INET && proxy.family != AF_INET6)
        abort();
    free(block);
}

static void fuzz_reply(const uint8_t *data, size_t size)
{
    if (size < 1)
        return;
    /* The first byte splits the reply into two writes. */
    size_t split = data[0];
    ++data;
    --size;
    if (split > size)
        split = size;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
        return;
    struct cvr_fdent *e = cvr_fd_entry(sv[0]);
    if (!e)
        abort();
    struct stat st;
    fstat(sv[0], &st);
    memset(e, 0, sizeof *e);
    e->ino = (uint64_t)st.st_ino;
    __atomic_store_n(&e->state, CVR_FD_PENDING, __ATOMIC_RELEASE);

    int r = -1;
    size_t written = 0;
    if (write(sv[1], data, split) == (ssize_t)split) {
        written = split;
        r = cvr_fd_ready(sv[0], e, MSG_DONTWAIT);
    }
    if (written == split && write(sv[1], data + split, size - split) == (ssize_t)(size - split)) {
        written = size;
        shutdown(sv[1], SHUT_WR);
        if (r == -1 && errno == EAGAIN)
            r = cvr_fd_ready(sv[0], e, MSG_DONTWAIT);
    }
    if (written != size)
        abort();
    /* The reply's length by RFC 1928, 0 when it is no success reply. */
    size_t reply = 0;
    if (size >= 4 && data[0] == 5 && data[1] == 0)
        reply = data[3] == 1 ? 10 : data[3] == 4 ? 22 : data[3] == 3 && size >= 5 ? (size_t)data[4] + 7 : 0;
    if ((r == 1) != (reply != 0 && reply <= size))
        abort();
    if (r == 1) {
        /* Done: exactly the reply was taken, the program's data stays. */
        if (e->need != reply || e->have != e->need)
            abort();
        unsigned char rest[512];
        ssize_t left = recv(sv[0], rest, sizeof rest, MSG_DONTWAIT);
        if (left < 0)
            left = 0;
        size_t expected = size - e->need;
        if ((size_t)left != (expected < sizeof rest ? expected : sizeof rest))
            abort();
    } else if (r != -1 || errno == EAGAIN || e->state != CVR_FD_FAILED) {
        /* After the end of the stream there is nothing left to wait for. */
        abort();
    }
    cvr_fd_clear(sv[0]);
    close(sv[0]);
    close(sv[1]);
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] % 2 == 0)
        fuzz_block(data + 1, size - 1);
    else
        fuzz_reply(data + 1, size - 1);
    return 0;
}
