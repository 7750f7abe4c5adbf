// SPDX-License-Identifier: GPL-3.0-or-later
/* Opening the shared blocks. Raw close(): the module stands in for close()
 * and must not run into itself. */
#define _GNU_SOURCE
#include "blockopen.h"

#include "sharedlayout.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#define FOLDER_NAME "corvane"

static void raw_close(int fd)
{
    syscall(SYS_close, fd);
}

/* A real folder of this user, closed to everybody else. */
static int private_folder(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

static const char *runtime_base(char *buf, size_t size)
{
    snprintf(buf, size, "/run/user/%lu", (unsigned long)geteuid());
    if (private_folder(buf))
        return buf;
    const char *xdg = getenv("XDG_RUNTIME_DIR");
    if (xdg && xdg[0] == '/' && strlen(xdg) < size && private_folder(xdg))
        return xdg;
    return 0;
}

int corvane_block_folder(char *out, size_t size, int create)
{
    char buf[4096];
    const char *base = runtime_base(buf, sizeof buf);
    if (!base)
        return 0;
    int n = snprintf(out, size, "%s/" FOLDER_NAME, base);
    if (n < 0 || (size_t)n >= size)
        return -1;
    if (create && mkdir(out, 0700) != 0 && errno != EEXIST)
        return -1;
    struct stat st;
    /* Ours but opened up: closed again by whoever may create blocks. */
    if (create && lstat(out, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077))
        chmod(out, 0700);
    return private_folder(out) ? 1 : -1;
}

int corvane_block_path(char *out, size_t size, const char *name, int create, int *shm)
{
    char folder[4096];
    int where = corvane_block_folder(folder, sizeof folder, create);
    if (where < 0)
        return 0;
    if (where == 0) {
        *shm = 1;
        corvane_shm_path(out, size, name, (unsigned long)geteuid());
        return 1;
    }
    *shm = 0;
    /* The folder is per user: the file keeps the name and the tag only. */
    const char *tag = corvane_shm_tag();
    int n = snprintf(out, size, "%s/%s%s%s", folder, name, tag ? "." : "", tag ? tag : "");
    return n > 0 && (size_t)n < size;
}

static int failed(int *cause, int value, int fd)
{
    int e = errno;
    if (fd >= 0)
        raw_close(fd);
    if (cause)
        *cause = value;
    errno = e;
    return -1;
}

int corvane_block_open(const char *name, size_t size, int flags, int *cause)
{
    const int write = (flags & (CORVANE_BLOCK_WRITE | CORVANE_BLOCK_CREATE)) != 0;
    const int create = (flags & CORVANE_BLOCK_CREATE) != 0;
    char path[4352];
    int shm = 0;
    if (cause)
        *cause = CORVANE_BLOCK_OK;
    if (!corvane_block_path(path, sizeof path, name, create, &shm))
        return failed(cause, CORVANE_BLOCK_FOLDER, -1);
    const int mode = (write ? O_RDWR : O_RDONLY) | (create ? O_CREAT : 0) | O_CLOEXEC | O_NOFOLLOW;
    int fd = shm ? shm_open(path, mode, 0600) : open(path, mode | O_NONBLOCK, 0600);
    if (fd < 0) {
        if (errno == ENOENT)
            return failed(cause, CORVANE_BLOCK_MISSING, -1);
        if (errno == ELOOP || errno == EISDIR)
            return failed(cause, CORVANE_BLOCK_NOT_FILE, -1);
        return failed(cause, CORVANE_BLOCK_SYSTEM, -1);
    }
    struct stat st;
    if (fstat(fd, &st) != 0)
        return failed(cause, CORVANE_BLOCK_SYSTEM, fd);
    /* Somebody else's object under our name is never used. */
    if (st.st_uid != geteuid()) {
        errno = EACCES;
        return failed(cause, CORVANE_BLOCK_FOREIGN, fd);
    }
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return failed(cause, CORVANE_BLOCK_NOT_FILE, fd);
    }
    if (!shm) {
        /* Opened without waiting on a fifo; the block itself never blocks. */
        int fl = fcntl(fd, F_GETFL);
        if (fl >= 0)
            fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    if (st.st_mode & 077) {
        if (!write) {
            if (st.st_mode & 022) {
                errno = EACCES;
                return failed(cause, CORVANE_BLOCK_OPEN_TO_ALL, fd);
            }
        } else if (fchmod(fd, 0600) != 0) {
            return failed(cause, CORVANE_BLOCK_SYSTEM, fd);
        }
    }
    if (st.st_size < (off_t)size) {
        /* A new block is empty; growing fills it with zeros. */
        if (!create) {
            errno = EINVAL;
            return failed(cause, CORVANE_BLOCK_TOO_SMALL, fd);
        }
        if (ftruncate(fd, (off_t)size) != 0)
            return failed(cause, CORVANE_BLOCK_SYSTEM, fd);
    }
    return fd;
}

void *corvane_block_map(const char *name, size_t size, int flags, int *cause)
{
    int fd = corvane_block_open(name, size, flags, cause);
    if (fd < 0)
        return 0;
    const int write = (flags & (CORVANE_BLOCK_WRITE | CORVANE_BLOCK_CREATE)) != 0;
    void *view = mmap(0, size, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    int e = errno;
    raw_close(fd);
    if (view == MAP_FAILED) {
        if (cause)
            *cause = CORVANE_BLOCK_SYSTEM;
        errno = e;
        return 0;
    }
    return view;
}

int corvane_block_remove(const char *name)
{
    char path[4352];
    int shm = 0;
    if (!corvane_block_path(path, sizeof path, name, 0, &shm))
        return -1;
    return shm ? shm_unlink(path) : unlink(path);
}

const char *corvane_block_cause_text(int cause)
{
    switch (cause) {
    case CORVANE_BLOCK_OK:
        return "no fault";
    case CORVANE_BLOCK_MISSING:
        return "it does not exist";
    case CORVANE_BLOCK_FOREIGN:
        return "it belongs to another user";
    case CORVANE_BLOCK_NOT_FILE:
        return "its name is taken by something that is not a plain file";
    case CORVANE_BLOCK_OPEN_TO_ALL:
        return "other users may write it";
    case CORVANE_BLOCK_TOO_SMALL:
        return "it is too small";
    case CORVANE_BLOCK_FOLDER:
        return "its folder cannot be used";
    default:
        return "the system refused it";
    }
}
