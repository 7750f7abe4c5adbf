// SPDX-License-Identifier: GPL-3.0-or-later
/* corvanesvr: the redirect service. Holds its running lock, gathers what the
 * redirection module counts in redirected programs and keeps the traffic
 * block current, once a second. Runs until it is told to stop (SIGTERM,
 * SIGINT, SIGHUP) or until the program it serves has exited (the window
 * handle in the configuration block goes back to 0). A second copy finds the
 * lock taken and leaves.
 *
 *   corvanesvr hide=1 proxydataname=NAME svrruningname=NAME svrsatusname=NAME port=N
 *
 * The arguments may come as one item or as several. "hide" and "port" are
 * accepted and not used: the service has no window and listens nowhere. */
#define _GNU_SOURCE
#include "../feedlayout.h"
#include "../sharedlayout.h"
#include "options.h"
#include "traffic.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define TICK_MS 1000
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

/* 1 locked, 0 another copy holds it, -1 failure. */
static int take_lock(const char *name, int *fd_out)
{
    char folder[4096], path[4352];
    if (!runtime_folder(folder, sizeof folder))
        return -1;
    snprintf(path, sizeof path, "%s/%s.lock", folder, name);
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
    *fd_out = fd;
    return 1;
}

static void *map_block(const char *name, size_t size, int create)
{
    char path[NAME_MAX_LENGTH + 96];
    corvane_shm_path(path, sizeof path, name, (unsigned long)geteuid());
    int fd = shm_open(path, (create ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return 0;
    struct stat st;
    /* Somebody else's object under our name is never used. */
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022)) {
        close(fd);
        return 0;
    }
    if (st.st_size < (off_t)size && (!create || ftruncate(fd, (off_t)size) != 0)) {
        close(fd);
        return 0;
    }
    void *view = mmap(0, size, create ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    return view == MAP_FAILED ? 0 : view;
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

    int lock_fd = -1;
    int locked = take_lock(opt.lock_name, &lock_fd);
    if (locked == 0) {
        fprintf(stderr, "corvanesvr: already running\n");
        return 0;
    }
    if (locked < 0) {
        fprintf(stderr, "corvanesvr: cannot take the lock \"%s\"\n", opt.lock_name);
        return 1;
    }

    unsigned char *traffic_block = map_block(opt.traffic_name, CORVANE_TRAFFIC_BLOCK_SIZE, 1);
    if (!traffic_block) {
        fprintf(stderr, "corvanesvr: cannot open the traffic block \"%s\"\n", opt.traffic_name);
        return 1;
    }
    memset(traffic_block, 0, CORVANE_TRAFFIC_BLOCK_SIZE);
    struct corvane_feed_block *feed = map_block(CORVANE_FEED_BLOCK_NAME, sizeof(struct corvane_feed_block), 1);
    if (!feed) {
        fprintf(stderr, "corvanesvr: cannot open the feed block\n");
        return 1;
    }
    traffic_prepare_feed(feed);

    static struct traffic traffic;
    const unsigned char *config = 0;
    uint32_t seen_handle = 0;
    int64_t last = now_ms();
    while (!g_stop) {
        int64_t next = last + TICK_MS;
        for (int64_t t = now_ms(); t < next && !g_stop; t = now_ms())
            sleep_ms((int)(next - t));
        if (g_stop)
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
    close(lock_fd);
    return 0;
}
