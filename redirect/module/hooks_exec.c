// SPDX-License-Identifier: GPL-3.0-or-later
/* Programs started by a listed process are listed too, whatever their name:
 * every way to run a program passes the marker (cvr_child_marker) in the
 * new program's environment, also when the caller hands over an environment
 * of its own or an empty one. Unlisted processes pass everything untouched. */
#define _GNU_SOURCE
#include "cvr.h"
#include "../sharedlayout.h"

#include <errno.h>
#include <pthread.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))
#define STACK_ENTRIES 256

extern char **environ;

static int has_entry(char *const envp[], const char *entry)
{
    for (size_t i = 0; envp && envp[i]; ++i) {
        if (strcmp(envp[i], entry) == 0)
            return 1;
    }
    return 0;
}

/* Where the blocks are and which copy's they are: a listed child keeps the
 * parent's view even when it is handed an environment without them. */
static const char *const g_carried[] = {"XDG_RUNTIME_DIR", CORVANE_SHM_TAG_ENV};
#define CARRIED (sizeof g_carried / sizeof g_carried[0])

static int has_name(char *const envp[], const char *name)
{
    const size_t len = strlen(name);
    for (size_t i = 0; envp && envp[i]; ++i) {
        if (strncmp(envp[i], name, len) == 0 && envp[i][len] == '=')
            return 1;
    }
    return 0;
}

/* The parent's "NAME=value" entry of a carried variable, or null. */
static char *own_entry(const char *name)
{
    const size_t len = strlen(name);
    for (size_t i = 0; environ && environ[i]; ++i) {
        if (strncmp(environ[i], name, len) == 0 && environ[i][len] == '=')
            return environ[i];
    }
    return 0;
}

/* An environment with the marker, in room (entries pointers) or, for a
 * larger one, in pages of its own (*mapped, to be unmapped). The marker
 * replaces any other value of the variable. Null when none is needed. */
static char **marked(char *const envp[], char **room, size_t entries, size_t *mapped)
{
    *mapped = 0;
    const char *marker = cvr_child_marker();
    if (!marker)
        return 0;
    char *extra[CARRIED];
    size_t extras = 0;
    for (size_t c = 0; c < CARRIED; ++c) {
        char *own = has_name(envp, g_carried[c]) ? 0 : own_entry(g_carried[c]);
        if (own)
            extra[extras++] = own;
    }
    if (extras == 0 && has_entry(envp, marker))
        return 0;
    size_t n = 0;
    while (envp && envp[n])
        ++n;
    char **out = room;
    if (n + 2 + extras > entries) {
        size_t bytes = (n + 2 + extras) * sizeof *out;
        void *p = mmap(0, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return 0;
        out = p;
        *mapped = bytes;
    }
    const size_t prefix = sizeof CVR_MARKER_ENV; /* the name and "=" */
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        if (strncmp(envp[i], CVR_MARKER_ENV "=", prefix) != 0)
            out[k++] = envp[i];
    }
    out[k++] = (char *)marker;
    for (size_t e = 0; e < extras; ++e)
        out[k++] = extra[e];
    out[k] = 0;
    return out;
}

static void release(char **env, size_t mapped)
{
    if (mapped) {
        int e = errno;
        munmap(env, mapped);
        errno = e;
    }
}

/* Runs call with the marked environment (or the given one when none is
 * needed) and keeps errno of the call. */
#define WITH_MARKED_ENV(envp, call)                                                                                    \
    char *room_[STACK_ENTRIES];                                                                                        \
    size_t mapped_;                                                                                                    \
    char **env_ = marked((envp), room_, STACK_ENTRIES, &mapped_);                                                      \
    char *const *use_ = env_ ? env_ : (envp);                                                                          \
    int r_ = (call);                                                                                                   \
    release(env_, mapped_);                                                                                            \
    return r_

EXPORT int execve(const char *path, char *const argv[], char *const envp[])
{
    CVR_REAL(int (*)(const char *, char *const[], char *const[]), execve, -1);
    WITH_MARKED_ENV(envp, real_execve(path, argv, use_));
}

EXPORT int execv(const char *path, char *const argv[])
{
    return execve(path, argv, environ);
}

EXPORT int execvpe(const char *file, char *const argv[], char *const envp[])
{
    CVR_REAL(int (*)(const char *, char *const[], char *const[]), execvpe, -1);
    WITH_MARKED_ENV(envp, real_execvpe(file, argv, use_));
}

EXPORT int execvp(const char *file, char *const argv[])
{
    return execvpe(file, argv, environ);
}

EXPORT int fexecve(int fd, char *const argv[], char *const envp[])
{
    CVR_REAL(int (*)(int, char *const[], char *const[]), fexecve, -1);
    WITH_MARKED_ENV(envp, real_fexecve(fd, argv, use_));
}

EXPORT int execveat(int dirfd, const char *path, char *const argv[], char *const envp[], int flags)
{
    CVR_REAL(int (*)(int, const char *, char *const[], char *const[], int), execveat, -1);
    WITH_MARKED_ENV(envp, real_execveat(dirfd, path, argv, use_, flags));
}

/* The variadic forms: the arguments gathered (and, for execle, the
 * environment after them), then as execve or execvpe. */
static int exec_list(const char *file, int search, int with_env, const char *arg, va_list ap)
{
    size_t count = 1;
    va_list cp;
    va_copy(cp, ap);
    while (va_arg(cp, char *))
        ++count;
    va_end(cp);
    if (count > 65536) {
        errno = E2BIG;
        return -1;
    }
    char *args[count + 1];
    args[0] = (char *)arg;
    for (size_t i = 1; i < count; ++i)
        args[i] = va_arg(ap, char *);
    (void)va_arg(ap, char *); /* the null that ends them */
    args[count] = 0;
    char **envp = with_env ? va_arg(ap, char **) : environ;
    return search ? execvpe(file, args, envp) : execve(file, args, envp);
}

#define EXEC_LIST(sym, search, with_env)                                                                               \
    EXPORT int sym(const char *file, const char *arg, ...)                                                             \
    {                                                                                                                  \
        va_list ap;                                                                                                    \
        va_start(ap, arg);                                                                                             \
        int r = exec_list(file, search, with_env, arg, ap);                                                            \
        va_end(ap);                                                                                                    \
        return r;                                                                                                      \
    }

EXEC_LIST(execl, 0, 0)
EXEC_LIST(execlp, 1, 0)
EXEC_LIST(execle, 0, 1)

EXPORT int posix_spawn(pid_t *pid, const char *path, const posix_spawn_file_actions_t *actions,
                       const posix_spawnattr_t *attr, char *const argv[], char *const envp[])
{
    CVR_REAL(int (*)(pid_t *, const char *, const posix_spawn_file_actions_t *, const posix_spawnattr_t *,
                     char *const[], char *const[]),
             posix_spawn, ENOSYS);
    WITH_MARKED_ENV(envp, real_posix_spawn(pid, path, actions, attr, argv, use_));
}

EXPORT int posix_spawnp(pid_t *pid, const char *file, const posix_spawn_file_actions_t *actions,
                        const posix_spawnattr_t *attr, char *const argv[], char *const envp[])
{
    CVR_REAL(int (*)(pid_t *, const char *, const posix_spawn_file_actions_t *, const posix_spawnattr_t *,
                     char *const[], char *const[]),
             posix_spawnp, ENOSYS);
    WITH_MARKED_ENV(envp, real_posix_spawnp(pid, file, actions, attr, argv, use_));
}

/* system() and popen() pass the process's own environment inside libc: the
 * marker goes into it once, before the first of them. */
static pthread_mutex_t g_env_lock = PTHREAD_MUTEX_INITIALIZER;

static void mark_own_environment(void)
{
    const char *marker = cvr_child_marker();
    if (!marker || has_entry(environ, marker))
        return;
    pthread_mutex_lock(&g_env_lock);
    if (!has_entry(environ, marker))
        setenv(CVR_MARKER_ENV, marker + sizeof CVR_MARKER_ENV, 1);
    pthread_mutex_unlock(&g_env_lock);
}

EXPORT int system(const char *command)
{
    CVR_REAL(int (*)(const char *), system, -1);
    if (command)
        mark_own_environment();
    return real_system(command);
}

EXPORT FILE *popen(const char *command, const char *mode)
{
    CVR_REAL(FILE * (*)(const char *, const char *), popen, 0);
    mark_own_environment();
    return real_popen(command, mode);
}
