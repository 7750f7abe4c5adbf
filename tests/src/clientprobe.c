/* SPDX-License-Identifier: GPL-3.0-or-later */
/* Clients that split a fetch between processes, as browsers and launchers do:
 *   clientprobe split HOST PORT PATH    resolves HOST here, then a new program
 *                                       (this one, exec'd) connects to the
 *                                       address found and fetches PATH
 *   clientprobe connect ADDRESS PORT HOST PATH
 *   clientprobe exec PROGRAM ARGS...    runs PROGRAM in its place
 * The page goes to standard output; errors to standard error, exit 1. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

static int fail(const char *what, const char *why)
{
    fprintf(stderr, "%s: %s\n", what, why);
    return 1;
}

static int fetch(const char *address, const char *port, const char *host, const char *path)
{
    struct addrinfo hints, *ai = NULL;
    memset(&hints, 0, sizeof hints);
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    int rc = getaddrinfo(address, port, &hints, &ai);
    if (rc != 0)
        return fail("numeric address", gai_strerror(rc));
    int fd = socket(ai->ai_family, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, ai->ai_addr, ai->ai_addrlen) != 0)
        return fail("connect", strerror(errno));
    freeaddrinfo(ai);
    char request[512];
    int n = snprintf(request, sizeof request, "GET %s HTTP/1.0\r\nHost: %s\r\nConnection: close\r\n\r\n", path, host);
    if (write(fd, request, (size_t)n) != n)
        return fail("write", strerror(errno));
    char buf[4096];
    ssize_t got;
    while ((got = read(fd, buf, sizeof buf)) > 0)
        fwrite(buf, 1, (size_t)got, stdout);
    close(fd);
    return got < 0 ? fail("read", strerror(errno)) : 0;
}

static int split(const char *name, const char *host, const char *port, const char *path)
{
    struct addrinfo hints, *ai = NULL;
    memset(&hints, 0, sizeof hints);
    hints.ai_socktype = SOCK_STREAM;
    int rc = getaddrinfo(host, port, &hints, &ai);
    if (rc != 0)
        return fail("getaddrinfo", gai_strerror(rc));
    char address[INET6_ADDRSTRLEN];
    rc = getnameinfo(ai->ai_addr, ai->ai_addrlen, address, sizeof address, NULL, 0, NI_NUMERICHOST);
    freeaddrinfo(ai);
    if (rc != 0)
        return fail("getnameinfo", gai_strerror(rc));
    fprintf(stderr, "resolved %s to %s\n", host, address);
    pid_t child = fork();
    if (child < 0)
        return fail("fork", strerror(errno));
    if (child == 0) {
        execl("/proc/self/exe", name, "connect", address, port, host, path, (char *)NULL);
        _exit(fail("exec", strerror(errno)));
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return fail("waitpid", strerror(errno));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int main(int argc, char **argv)
{
    if (argc == 5 && strcmp(argv[1], "split") == 0)
        return split(argv[0], argv[2], argv[3], argv[4]);
    if (argc == 6 && strcmp(argv[1], "connect") == 0)
        return fetch(argv[2], argv[3], argv[4], argv[5]);
    if (argc >= 3 && strcmp(argv[1], "exec") == 0) {
        execvp(argv[2], argv + 2);
        return fail("exec", strerror(errno));
    }
    fprintf(stderr, "usage: clientprobe split HOST PORT PATH | connect ADDRESS PORT HOST PATH | exec PROGRAM...\n");
    return 2;
}
