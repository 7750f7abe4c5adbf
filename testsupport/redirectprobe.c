// SPDX-License-Identifier: GPL-3.0-or-later
/* A small client the redirection tests run with the module loaded.
 *   redirectprobe udp PORT                  send one datagram to 127.0.0.1:PORT
 *   redirectprobe gai NAME                  print the first address NAME gives
 *   redirectprobe fetch HOST PORT MODE THREADS EACH BODY
 *                                           THREADS threads, EACH HTTP fetches each,
 *                                           MODE block or nonblock, check BODY bytes
 *   redirectprobe dl MODULE NAME PORT       load MODULE by hand and use its own
 *                                           getaddrinfo and socket (for set-uid runs)
 *   redirectprobe paced HOST PORT N MS BODY N blocking HTTP fetches, MS ms apart
 *   redirectprobe connects N                N connect/close pairs to a listener of
 *                                           its own; prints microseconds per pair
 *   redirectprobe lookup FORM NAME          one lookup through FORM (gethostbyname,
 *                                           gethostbyname_r, gethostbyname2, getaddrinfo_a,
 *                                           reverse: getnameinfo of NAME's address,
 *                                           res_query): the address or name, or "error"
 *   redirectprobe watch NAME MS             look NAME up every 20 ms for MS ms and
 *                                           print each new answer as it comes
 *   redirectprobe tcp HOST PORT             look HOST up, connect (blocking), GET /
 *                                           and read to the end: "ok BYTES", or
 *                                           "gai ERROR" or "connect ERROR"
 *   redirectprobe handoff NAME PORT         look NAME up here, then a child (fork,
 *                                           exec of this probe) runs "tcp ADDRESS PORT"
 *   redirectprobe names N PREFIX            look up PREFIXi.test for i < N, then check
 *                                           that each address gives its name back:
 *                                           "first ADDR last ADDR wrong K"
 *   redirectprobe spawn WAY ENV PROGRAM ARGS...
 *                                           run PROGRAM by WAY (fork-execve,
 *                                           posix_spawn, system; execvp, execlp,
 *                                           execle (a path): these replace this
 *                                           process) with ENV "inherit" or
 *                                           "clear" (only LD_PRELOAD, PATH and the block
 *                                           location kept);
 *                                           exits as PROGRAM did
 * Prints one line of results; exit status 0 when the calls worked. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <resolv.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int udp(int port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        printf("socket-refused %s\n", strerror(errno));
        return 1;
    }
    struct sockaddr_in a = {0};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (sendto(fd, "x", 1, 0, (struct sockaddr *)&a, sizeof a) != 1) {
        printf("send-refused %s\n", strerror(errno));
        return 1;
    }
    printf("sent\n");
    return 0;
}

static int print_address(int r, struct addrinfo *res)
{
    if (r != 0) {
        printf("error %s\n", gai_strerror(r));
        return 1;
    }
    char text[INET6_ADDRSTRLEN] = "?";
    if (res->ai_family == AF_INET)
        inet_ntop(AF_INET, &((struct sockaddr_in *)res->ai_addr)->sin_addr, text, sizeof text);
    else if (res->ai_family == AF_INET6)
        inet_ntop(AF_INET6, &((struct sockaddr_in6 *)res->ai_addr)->sin6_addr, text, sizeof text);
    printf("%s\n", text);
    return 0;
}

static int gai(const char *name)
{
    struct addrinfo hints = {0}, *res = 0;
    hints.ai_socktype = SOCK_STREAM;
    int r = getaddrinfo(name, "80", &hints, &res);
    int rc = print_address(r, res);
    if (res)
        freeaddrinfo(res);
    return rc;
}

struct fetch_job
{
    const char *host;
    const char *port;
    int nonblock;
    int each;
    long body;
    int ok;
    char error[128];
};

static int wait_for(int fd, short ev)
{
    struct pollfd p = {fd, ev, 0};
    return poll(&p, 1, 30000) == 1;
}

static int fetch_once(struct fetch_job *j)
{
    struct addrinfo hints = {0}, *res = 0;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    int r = getaddrinfo(j->host, j->port, &hints, &res);
    if (r != 0) {
        snprintf(j->error, sizeof j->error, "getaddrinfo: %s", gai_strerror(r));
        return 0;
    }
    int fd = socket(AF_INET, SOCK_STREAM | (j->nonblock ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) {
        freeaddrinfo(res);
        snprintf(j->error, sizeof j->error, "socket: %s", strerror(errno));
        return 0;
    }
    r = connect(fd, res->ai_addr, res->ai_addrlen);
    freeaddrinfo(res);
    if (r != 0 && !(j->nonblock && errno == EINPROGRESS)) {
        snprintf(j->error, sizeof j->error, "connect: %s", strerror(errno));
        close(fd);
        return 0;
    }
    if (j->nonblock) {
        int err = 0;
        socklen_t el = sizeof err;
        if (!wait_for(fd, POLLOUT) || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el) != 0 || err) {
            snprintf(j->error, sizeof j->error, "connect: %s", strerror(err));
            close(fd);
            return 0;
        }
    }
    const char req[] = "GET / HTTP/1.0\r\n\r\n";
    if (send(fd, req, sizeof req - 1, MSG_NOSIGNAL) != (ssize_t)(sizeof req - 1)) {
        snprintf(j->error, sizeof j->error, "send: %s", strerror(errno));
        close(fd);
        return 0;
    }
    static const char status[] = "HTTP/1.0 200 OK\r\n";
    char buf[65536];
    long total = 0, head_end = -1;
    char head[512];
    size_t head_len = 0;
    for (;;) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!wait_for(fd, POLLIN)) {
                snprintf(j->error, sizeof j->error, "timeout");
                close(fd);
                return 0;
            }
            continue;
        }
        if (n < 0) {
            snprintf(j->error, sizeof j->error, "recv: %s", strerror(errno));
            close(fd);
            return 0;
        }
        if (n == 0)
            break;
        for (ssize_t i = 0; i < n; ++i, ++total) {
            if (head_end < 0) {
                if (head_len < sizeof head)
                    head[head_len++] = buf[i];
                if (head_len >= 4 && memcmp(head + head_len - 4, "\r\n\r\n", 4) == 0)
                    head_end = total + 1;
            } else if (buf[i] != (char)('a' + (total - head_end) % 26)) {
                snprintf(j->error, sizeof j->error, "body differs at %ld", total - head_end);
                close(fd);
                return 0;
            }
        }
    }
    close(fd);
    if (head_len < sizeof status - 1 || memcmp(head, status, sizeof status - 1) != 0) {
        snprintf(j->error, sizeof j->error, "bad status line");
        return 0;
    }
    if (head_end < 0 || total - head_end != j->body) {
        snprintf(j->error, sizeof j->error, "body of %ld bytes", head_end < 0 ? -1 : total - head_end);
        return 0;
    }
    return 1;
}

static void *fetch_thread(void *arg)
{
    struct fetch_job *j = arg;
    for (int i = 0; i < j->each; ++i)
        j->ok += fetch_once(j);
    return 0;
}

static int fetch(char **argv)
{
    int threads = atoi(argv[3]), each = atoi(argv[4]);
    if (threads < 1 || threads > 256)
        return 2;
    struct fetch_job jobs[256];
    pthread_t t[256];
    for (int i = 0; i < threads; ++i) {
        memset(&jobs[i], 0, sizeof jobs[i]);
        jobs[i].host = argv[0];
        jobs[i].port = argv[1];
        jobs[i].nonblock = strcmp(argv[2], "nonblock") == 0;
        jobs[i].each = each;
        jobs[i].body = atol(argv[5]);
        pthread_create(&t[i], 0, fetch_thread, &jobs[i]);
    }
    int ok = 0;
    const char *error = "";
    for (int i = 0; i < threads; ++i) {
        pthread_join(t[i], 0);
        ok += jobs[i].ok;
        if (jobs[i].ok < each && !*error)
            error = jobs[i].error;
    }
    printf("ok %d of %d %s\n", ok, threads * each, error);
    return ok == threads * each ? 0 : 1;
}

static int paced(char **argv)
{
    struct fetch_job job;
    memset(&job, 0, sizeof job);
    job.host = argv[0];
    job.port = argv[1];
    job.body = atol(argv[4]);
    const int n = atoi(argv[2]);
    const long ms = atol(argv[3]);
    for (int i = 0; i < n; ++i) {
        job.ok += fetch_once(&job);
        struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
        nanosleep(&pause, 0);
    }
    printf("ok %d of %d %s\n", job.ok, n, job.error);
    return job.ok == n ? 0 : 1;
}

static int dl(const char *module, const char *name, int port)
{
    void *h = dlopen(module, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        printf("dlopen failed\n");
        return 2;
    }
    int (*gai_fn)(const char *, const char *, const struct addrinfo *, struct addrinfo **) = dlsym(h, "getaddrinfo");
    int (*socket_fn)(int, int, int) = dlsym(h, "socket");
    ssize_t (*sendto_fn)(int, const void *, size_t, int, const struct sockaddr *, socklen_t) = dlsym(h, "sendto");
    if (!gai_fn || !socket_fn || !sendto_fn)
        return 2;
    struct addrinfo hints = {0}, *res = 0;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    int r = gai_fn(name, "80", &hints, &res);
    printf("gai=");
    if (r == 0)
        printf("%s ", inet_ntoa(((struct sockaddr_in *)res->ai_addr)->sin_addr));
    else
        printf("error ");
    int fd = socket_fn(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in a = {0};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    printf("udp=%s\n", fd >= 0 && sendto_fn(fd, "x", 1, 0, (struct sockaddr *)&a, sizeof a) == 1 ? "sent" : "refused");
    return 0;
}

static void *accept_loop(void *arg)
{
    int l = *(int *)arg;
    for (;;) {
        int c = accept(l, 0, 0);
        if (c < 0)
            return 0;
        close(c);
    }
}

static int connects(long n)
{
    int l = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {0};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (l < 0 || bind(l, (struct sockaddr *)&a, sizeof a) != 0 || listen(l, 4096) != 0 ||
        getsockname(l, (struct sockaddr *)&a, &len) != 0)
        return 1;
    pthread_t t;
    pthread_create(&t, 0, accept_loop, &l);
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    for (long i = 0; i < n; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0 || connect(fd, (struct sockaddr *)&a, sizeof a) != 0)
            return 1;
        close(fd);
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    printf("%.3f\n", ((t1.tv_sec - t0.tv_sec) * 1e9 + (t1.tv_nsec - t0.tv_nsec)) / 1e3 / (double)n);
    return 0;
}

static int lookup(const char *form, const char *name)
{
    struct hostent *he = 0, ret;
    char buf[1024];
    int herr = 0;
    if (strcmp(form, "gethostbyname") == 0) {
        he = gethostbyname(name);
    } else if (strcmp(form, "gethostbyname_r") == 0) {
        if (gethostbyname_r(name, &ret, buf, sizeof buf, &he, &herr) != 0)
            he = 0;
    } else if (strcmp(form, "gethostbyname2") == 0) {
        he = gethostbyname2(name, AF_INET6);
    } else if (strcmp(form, "getaddrinfo_a") == 0) {
        struct addrinfo hints = {0};
        hints.ai_family = AF_INET;
        struct gaicb req = {0}, *list[1] = {&req};
        req.ar_name = name;
        req.ar_request = &hints;
        if (getaddrinfo_a(GAI_WAIT, list, 1, 0) != 0 || gai_error(&req) != 0) {
            printf("error\n");
            return 1;
        }
        return print_address(0, req.ar_result);
    } else if (strcmp(form, "reverse") == 0) {
        struct addrinfo hints = {0}, *res = 0;
        hints.ai_family = AF_INET;
        char host[256];
        if (getaddrinfo(name, 0, &hints, &res) != 0 ||
            getnameinfo(res->ai_addr, res->ai_addrlen, host, sizeof host, 0, 0, NI_NAMEREQD) != 0) {
            printf("error\n");
            return 1;
        }
        printf("%s\n", host);
        return 0;
    } else if (strcmp(form, "res_query") == 0) {
        unsigned char answer[512];
        int n = res_query(name, 1 /* IN */, 1 /* A */, answer, sizeof answer);
        /* The module says NO_RECOVERY; a resolver that found no server says
         * something else. */
        if (n < 0)
            printf(h_errno == NO_RECOVERY ? "refused\n" : "error\n");
        else
            printf("answered\n");
        return n < 0;
    }
    if (!he) {
        printf("error\n");
        return 1;
    }
    char text[INET6_ADDRSTRLEN];
    inet_ntop(he->h_addrtype, he->h_addr_list[0], text, sizeof text);
    printf("%s\n", text);
    return 0;
}

static long now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

static int watch(const char *name, long ms)
{
    char last[INET6_ADDRSTRLEN + 16] = "";
    long start = now_ms();
    while (now_ms() - start < ms) {
        struct addrinfo hints = {0}, *res = 0;
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        char text[INET6_ADDRSTRLEN + 16] = "error";
        if (getaddrinfo(name, "80", &hints, &res) == 0) {
            inet_ntop(AF_INET, &((struct sockaddr_in *)res->ai_addr)->sin_addr, text, sizeof text);
            freeaddrinfo(res);
        }
        if (strcmp(text, last) != 0) {
            printf("%s\n", text);
            fflush(stdout);
            strcpy(last, text);
        }
        struct timespec pause = {0, 20 * 1000000L};
        nanosleep(&pause, 0);
    }
    return 0;
}

static int tcp(const char *host, const char *port)
{
    struct addrinfo hints = {0}, *res = 0;
    hints.ai_socktype = SOCK_STREAM;
    int r = getaddrinfo(host, port, &hints, &res);
    if (r != 0) {
        printf("gai %s\n", gai_strerror(r));
        return 1;
    }
    int fd = socket(res->ai_family, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, res->ai_addr, res->ai_addrlen) != 0) {
        printf("connect %s\n", strerror(errno));
        freeaddrinfo(res);
        return 1;
    }
    freeaddrinfo(res);
    char req[300];
    int n = snprintf(req, sizeof req, "GET / HTTP/1.0\r\nHost: %s\r\n\r\n", host);
    if (write(fd, req, (size_t)n) != n) {
        printf("write %s\n", strerror(errno));
        return 1;
    }
    long total = 0;
    char buf[65536];
    ssize_t got;
    while ((got = read(fd, buf, sizeof buf)) > 0)
        total += got;
    if (got < 0) {
        printf("read %s\n", strerror(errno));
        return 1;
    }
    close(fd);
    printf("ok %ld\n", total);
    return 0;
}

static int handoff(const char *self, const char *name, const char *port)
{
    struct addrinfo hints = {0}, *res = 0;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    int r = getaddrinfo(name, port, &hints, &res);
    if (r != 0) {
        printf("gai %s\n", gai_strerror(r));
        return 1;
    }
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET, &((struct sockaddr_in *)res->ai_addr)->sin_addr, text, sizeof text);
    freeaddrinfo(res);
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        char *args[] = {(char *)self, "tcp", text, (char *)port, 0};
        execv(self, args);
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

static int names(long n, const char *prefix)
{
    char first[INET6_ADDRSTRLEN] = "", last[INET6_ADDRSTRLEN] = "";
    struct in_addr *got = calloc((size_t)n, sizeof *got);
    if (!got)
        return 1;
    for (long i = 0; i < n; ++i) {
        char name[256];
        snprintf(name, sizeof name, "%s%ld.test", prefix, i);
        struct addrinfo hints = {0}, *res = 0;
        hints.ai_family = AF_INET;
        if (getaddrinfo(name, 0, &hints, &res) != 0)
            return 1;
        got[i] = ((struct sockaddr_in *)res->ai_addr)->sin_addr;
        freeaddrinfo(res);
    }
    long wrong = 0;
    for (long i = 0; i < n; ++i) {
        char name[256], host[256];
        snprintf(name, sizeof name, "%s%ld.test", prefix, i);
        struct sockaddr_in a = {0};
        a.sin_family = AF_INET;
        a.sin_addr = got[i];
        if (getnameinfo((struct sockaddr *)&a, sizeof a, host, sizeof host, 0, 0, NI_NAMEREQD) != 0 ||
            strcmp(host, name) != 0)
            ++wrong;
    }
    inet_ntop(AF_INET, &got[0], first, sizeof first);
    inet_ntop(AF_INET, &got[n - 1], last, sizeof last);
    printf("first %s last %s wrong %ld\n", first, last, wrong);
    free(got);
    return 0;
}

static int spawn(const char *way, const char *env, char **argv)
{
    extern char **environ;
    char **envp = environ;
    /* Where the blocks are stays: a real session finds them in /run/user by
     * uid, which a test folder stands in for. */
    char *clear[5] = {0, 0, 0, 0, 0};
    char preload[4096], path[4096], runtime[4096], tag[256];
    if (strcmp(env, "clear") == 0) {
        int k = 0;
        const char *p = getenv("LD_PRELOAD");
        if (p) {
            snprintf(preload, sizeof preload, "LD_PRELOAD=%s", p);
            clear[k++] = preload;
        }
        snprintf(path, sizeof path, "PATH=%s", getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
        clear[k++] = path;
        if ((p = getenv("XDG_RUNTIME_DIR"))) {
            snprintf(runtime, sizeof runtime, "XDG_RUNTIME_DIR=%s", p);
            clear[k++] = runtime;
        }
        if ((p = getenv("CORVANE_SHM_TAG"))) {
            snprintf(tag, sizeof tag, "CORVANE_SHM_TAG=%s", p);
            clear[k++] = tag;
        }
        envp = clear;
    }
    fflush(stdout);
    pid_t pid = -1;
    int argc = 0;
    while (argv[argc])
        ++argc;
    char *a[8] = {0};
    for (int i = 0; i < argc && i < 7; ++i)
        a[i] = argv[i];
    if (strcmp(way, "execlp") == 0) {
        /* The list form: at most seven arguments, the rest unused. */
        if (envp != environ)
            environ = envp;
        execlp(a[0], a[0], a[1], a[2], a[3], a[4], a[5], a[6], (char *)0);
        return 127;
    } else if (strcmp(way, "execle") == 0) {
        /* The environment follows the first null: as many arguments as given. */
        switch (argc) {
        case 1:
            execle(a[0], a[0], (char *)0, envp);
            break;
        case 2:
            execle(a[0], a[0], a[1], (char *)0, envp);
            break;
        case 3:
            execle(a[0], a[0], a[1], a[2], (char *)0, envp);
            break;
        case 4:
            execle(a[0], a[0], a[1], a[2], a[3], (char *)0, envp);
            break;
        case 5:
            execle(a[0], a[0], a[1], a[2], a[3], a[4], (char *)0, envp);
            break;
        default:
            execle(a[0], a[0], a[1], a[2], a[3], a[4], a[5], (char *)0, envp);
            break;
        }
        return 127;
    } else if (strcmp(way, "execvp") == 0) {
        if (envp != environ)
            environ = envp;
        execvp(argv[0], argv);
        return 127;
    } else if (strcmp(way, "fork-execve") == 0) {
        pid = fork();
        if (pid == 0) {
            char program[4096];
            const char *found = argv[0];
            if (!strchr(found, '/')) {
                /* A search of PATH by hand: the call itself must be execve. */
                const char *dirs = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
                while (*dirs) {
                    size_t n = strcspn(dirs, ":");
                    snprintf(program, sizeof program, "%.*s/%s", (int)n, dirs, argv[0]);
                    if (access(program, X_OK) == 0) {
                        found = program;
                        break;
                    }
                    dirs += n + (dirs[n] == ':');
                }
            }
            execve(found, argv, envp);
            _exit(127);
        }
    } else if (strcmp(way, "posix_spawn") == 0) {
        if (posix_spawnp(&pid, argv[0], 0, 0, argv, envp) != 0)
            return 127;
    } else if (strcmp(way, "system") == 0) {
        char command[8192] = "";
        for (int i = 0; argv[i]; ++i) {
            strncat(command, i ? " " : "", sizeof command - strlen(command) - 1);
            strncat(command, argv[i], sizeof command - strlen(command) - 1);
        }
        if (envp != environ)
            environ = envp;
        int status = system(command);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    } else {
        return 2;
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int main(int argc, char **argv)
{
    if (argc >= 4 && strcmp(argv[1], "tcp") == 0)
        return tcp(argv[2], argv[3]);
    if (argc >= 4 && strcmp(argv[1], "handoff") == 0)
        return handoff(argv[0], argv[2], argv[3]);
    if (argc >= 4 && strcmp(argv[1], "names") == 0)
        return names(atol(argv[2]), argv[3]);
    if (argc >= 5 && strcmp(argv[1], "spawn") == 0)
        return spawn(argv[2], argv[3], argv + 4);
    if (argc >= 3 && strcmp(argv[1], "udp") == 0)
        return udp(atoi(argv[2]));
    if (argc >= 3 && strcmp(argv[1], "gai") == 0)
        return gai(argv[2]);
    if (argc >= 8 && strcmp(argv[1], "fetch") == 0)
        return fetch(argv + 2);
    if (argc >= 7 && strcmp(argv[1], "paced") == 0)
        return paced(argv + 2);
    if (argc >= 5 && strcmp(argv[1], "dl") == 0)
        return dl(argv[2], argv[3], atoi(argv[4]));
    if (argc >= 4 && strcmp(argv[1], "lookup") == 0)
        return lookup(argv[2], argv[3]);
    if (argc >= 3 && strcmp(argv[1], "connects") == 0)
        return connects(atol(argv[2]));
    if (argc >= 4 && strcmp(argv[1], "watch") == 0)
        return watch(argv[2], atol(argv[3]));
    fprintf(stderr, "usage: redirectprobe udp|gai|fetch|paced|dl|watch ...\n");
    return 2;
}
