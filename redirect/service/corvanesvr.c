// SPDX-License-Identifier: GPL-3.0-or-later
/* corvanesvr: the redirect service. Holds its running lock, gathers what the
 * redirection module counts in redirected programs and keeps the traffic
 * block current, once a second. Runs until it is told to stop (SIGTERM,
 * SIGINT, SIGHUP) or until the program it serves has exited: the window
 * handle in the configuration block goes back to 0 (the program's Exit), or
 * the program's process is gone (killed). In the second case the program
 * could not clear the block: the service makes it say "blocked" unless it
 * said "direct", so listed programs never reach whoever takes the SOCKS port
 * next. A second copy finds the lock taken and leaves.
 *
 *   corvanesvr hide=1 proxydataname=NAME svrruningname=NAME svrsatusname=NAME port=N [ownerpid=PID]
 *
 * The arguments may come as one item or as several. "hide" and "port" are
 * accepted and not used: the service has no window and listens nowhere.
 * "ownerpid" names the program's process; one that started after the
 * service did is never taken for it. */
#define _GNU_SOURCE
#include "../blockopen.h"
#include "../feedlayout.h"
#include "../sharedlayout.h"
#include "options.h"
#include "traffic.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#define TICK_MS 1000
#define OWNER_CHECK_MS 250
#define LOCK_RETRY_MS 1000

static volatile sig_atomic_t g_stop;

static void on_signal(int sig)
{
    (void)sig;
    g_stop = 1;
}

static int own_folder(const char *path, int require_private)
{
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return 0;
    if (require_private && (st.st_mode & 077))
        return 0;
    return access(path, W_OK | X_OK) == 0;
}

/* The program's rule for lock files: $XDG_RUNTIME_DIR when it is ours,
 * else /tmp/corvane-<uid>, private to us. */
static int runtime_folder(char *out, size_t size)
{
    const char *xdg = getenv("XDG_RUNTIME_DIR");
    if (xdg && xdg[0] == '/' && own_folder(xdg, 0)) {
        snprintf(out, size, "%s", xdg);
        return 1;
    }
    snprintf(out, size, "/tmp/corvane-%u", (unsigned)getuid());
    if (mkdir(out, 0700) != 0 && errno != EEXIST)
        return 0;
    return own_folder(out, 1);
}

static int64_t now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static void sleep_ms(int ms)
{
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&ts, 0);
}

/* True when path still names the file open as fd: the copy before us
 * removes its lock file when it ends. */
static int still_named(const char *path, int fd)
{
    struct stat by_path, by_fd;
    return stat(path, &by_path) == 0 && fstat(fd, &by_fd) == 0 && by_path.st_dev == by_fd.st_dev &&
           by_path.st_ino == by_fd.st_ino;
}

/* 1 locked, 0 another copy holds it, -1 failure. The lock file's path goes
 * to path. */
static int take_lock(const char *name, int *fd_out, char *path, size_t path_size)
{
    char folder[4096];
    if (!runtime_folder(folder, sizeof folder))
        return -1;
    snprintf(path, path_size, "%s/%s.lock", folder, name);
again:;
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        close(fd);
        return -1;
    }
    /* Someone testing whether we run holds it for a moment only. */
    int64_t until = now_ms() + LOCK_RETRY_MS;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            close(fd);
            return -1;
        }
        if (now_ms() > until) {
            close(fd);
            return 0;
        }
        sleep_ms(5);
    }
    if (!still_named(path, fd)) {
        close(fd);
        goto again;
    }
    *fd_out = fd;
    return 1;
}

static void *map_block(const char *name, size_t size, int flags)
{
    int cause = 0;
    void *view = corvane_block_map(name, size, flags, &cause);
    if (!view && cause != CORVANE_BLOCK_MISSING)
        fprintf(stderr, "corvanesvr: block \"%s\" not used: %s\n", name, corvane_block_cause_text(cause));
    return view;
}

static uint64_t process_start(uint32_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%u/stat", pid);
    return corvane_feed_start_time(path);
}

static int alive(uint32_t pid, uint64_t start_time)
{
    if (kill((pid_t)pid, 0) != 0 && errno == ESRCH)
        return 0;
    /* A new process under an old number is not the one that counted. */
    if (start_time != 0) {
        uint64_t now = process_start(pid);
        if (now != 0 && now != start_time)
            return 0;
    }
    return 1;
}

static uint32_t window_handle(const unsigned char *config)
{
    uint32_t v;
    memcpy(&v, config + CORVANE_CFG_WINDOW_HANDLE, 4);
    return v;
}

/* The program's process, as it was when the service started. */
struct owner
{
    long pid;
    uint64_t start_time;
    int pidfd; /* -1 where the system has none */
};

/* 1 and the owner filled, 0 when it is gone already (or started after us,
 * so that it is a new process under the old number). */
static int owner_open(struct owner *o, long pid)
{
    o->pid = pid;
    o->pidfd = -1;
    o->start_time = process_start((uint32_t)pid);
    const uint64_t self = process_start((uint32_t)getpid());
    if (o->start_time == 0 || (self != 0 && o->start_time > self))
        return 0;
#ifdef SYS_pidfd_open
    o->pidfd = (int)syscall(SYS_pidfd_open, (pid_t)pid, 0);
    /* The descriptor may name a process that took the number meanwhile. */
    if (o->pidfd >= 0 && process_start((uint32_t)pid) != o->start_time) {
        close(o->pidfd);
        o->pidfd = -1;
        return 0;
    }
#endif
    return 1;
}

static int owner_alive(const struct owner *o)
{
    if (o->pidfd >= 0) {
        struct pollfd p = {o->pidfd, POLLIN, 0};
        return poll(&p, 1, 0) == 0;
    }
    return alive((uint32_t)o->pid, o->start_time);
}

/* Waits up to ms, less when the owner ends first (its descriptor becomes
 * readable) or a signal comes. */
static void owner_wait(const struct owner *o, int ms)
{
    if (o && o->pidfd >= 0) {
        struct pollfd p = {o->pidfd, POLLIN, 0};
        poll(&p, 1, ms);
        return;
    }
    sleep_ms(o && ms > OWNER_CHECK_MS ? OWNER_CHECK_MS : ms);
}

/* The program was killed: it cannot say that Tor is gone. Redirected
 * becomes blocked; direct stays direct, as the user chose. A block that a
 * new copy of the program has taken over meanwhile (another handle) is left
 * alone. */
static void block_after_owner(const char *config_name, uint32_t seen_handle)
{
    unsigned char *config = map_block(config_name, CORVANE_CONFIG_BLOCK_SIZE, CORVANE_BLOCK_WRITE);
    if (!config)
        return;
    uint32_t handle = window_handle(config);
    if (seen_handle != 0 && handle != seen_handle && handle != 0)
        return;
    unsigned char state = __atomic_load_n(&config[CORVANE_CFG_CONNECTED], __ATOMIC_RELAXED);
    if (state != CORVANE_CFG_DIRECT)
        __atomic_store_n(&config[CORVANE_CFG_CONNECTED], (unsigned char)CORVANE_CFG_BLOCKED, __ATOMIC_RELEASE);
    const uint32_t zero = 0;
    memcpy(config + CORVANE_CFG_WINDOW_HANDLE, &zero, 4);
    munmap(config, CORVANE_CONFIG_BLOCK_SIZE);
}

int main(int argc, char **argv)
{
    struct options opt;
    parse_arguments(&opt, argc, argv);

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, 0);
    sigaction(SIGINT, &sa, 0);
    sigaction(SIGHUP, &sa, 0);
    signal(SIGPIPE, SIG_IGN);

    struct owner owner;
    if (opt.owner_pid != 0 && !owner_open(&owner, opt.owner_pid)) {
        fprintf(stderr, "corvanesvr: the program %ld is gone\n", opt.owner_pid);
        block_after_owner(opt.config_name, 0);
        return 0;
    }
    const struct owner *watched = opt.owner_pid != 0 ? &owner : 0;

    int lock_fd = -1;
    char lock_path[4352];
    int locked = take_lock(opt.lock_name, &lock_fd, lock_path, sizeof lock_path);
    if (locked == 0) {
        fprintf(stderr, "corvanesvr: already running\n");
        return 0;
    }
    if (locked < 0) {
        fprintf(stderr, "corvanesvr: cannot take the lock \"%s\"\n", opt.lock_name);
        return 1;
    }

    unsigned char *traffic_block =
        map_block(opt.traffic_name, CORVANE_TRAFFIC_BLOCK_SIZE, CORVANE_BLOCK_WRITE | CORVANE_BLOCK_CREATE);
    if (!traffic_block) {
        fprintf(stderr, "corvanesvr: cannot open the traffic block \"%s\"\n", opt.traffic_name);
        return 1;
    }
    memset(traffic_block, 0, CORVANE_TRAFFIC_BLOCK_SIZE);
    struct corvane_feed_block *feed = map_block(CORVANE_FEED_BLOCK_NAME, sizeof(struct corvane_feed_block),
                                                CORVANE_BLOCK_WRITE | CORVANE_BLOCK_CREATE);
    if (!feed) {
        fprintf(stderr, "corvanesvr: cannot open the feed block\n");
        return 1;
    }
    traffic_prepare_feed(feed);

    static struct traffic traffic;
    const unsigned char *config = 0;
    uint32_t seen_handle = 0;
    int owner_gone = 0;
    int64_t last = now_ms();
    while (!g_stop && !owner_gone) {
        int64_t next = last + TICK_MS;
        for (int64_t t = now_ms(); t < next && !g_stop; t = now_ms()) {
            owner_wait(watched, (int)(next - t));
            if (watched && !owner_alive(watched)) {
                owner_gone = 1;
                break;
            }
        }
        if (g_stop || owner_gone)
            break;
        int64_t now = now_ms();
        traffic_collect(&traffic, feed, (double)(now - last) / 1000.0, alive);
        traffic_write(&traffic, traffic_block);
        last = now;

        if (!config)
            config = map_block(opt.config_name, CORVANE_CONFIG_BLOCK_SIZE, 0);
        if (config) {
            uint32_t handle = window_handle(config);
            if (handle != 0)
                seen_handle = handle;
            else if (seen_handle != 0)
                break; /* the program has exited */
        }
    }
    if (owner_gone) {
        fprintf(stderr, "corvanesvr: the program %ld is gone\n", opt.owner_pid);
        block_after_owner(opt.config_name, seen_handle);
    }
    /* Nothing of ours stays behind. Modules that still hold the feed see its
     * magic gone and look for the next service's. */
    __atomic_store_n(&feed->magic, 0, __ATOMIC_RELEASE);
    corvane_block_remove(CORVANE_FEED_BLOCK_NAME);
    unlink(lock_path);
    char folder[4096];
    if (corvane_block_folder(folder, sizeof folder, 0) == 1)
        rmdir(folder); /* fails while other blocks are in it */
    close(lock_fd);
    return 0;
}
