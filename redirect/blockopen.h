// SPDX-License-Identifier: GPL-3.0-or-later
/* Where the shared blocks live and how every side opens them: the program,
 * the redirect service and the redirection module call the one function
 * below. Plain C. */
#ifndef CORVANE_BLOCKOPEN_H
#define CORVANE_BLOCKOPEN_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Flags of corvane_block_open. */
#define CORVANE_BLOCK_WRITE 1  /* read/write, else read-only */
#define CORVANE_BLOCK_CREATE 2 /* create when missing, grow when short */

/* Why a block could not be used. */
enum corvane_block_cause
{
    CORVANE_BLOCK_OK = 0,
    CORVANE_BLOCK_MISSING,     /* no such block (open without create) */
    CORVANE_BLOCK_FOREIGN,     /* the block belongs to another user */
    CORVANE_BLOCK_NOT_FILE,    /* the name is taken by something else */
    CORVANE_BLOCK_OPEN_TO_ALL, /* others may write it (read-only opens) */
    CORVANE_BLOCK_TOO_SMALL,   /* shorter than its layout */
    CORVANE_BLOCK_FOLDER,      /* the folder is not this user's own */
    CORVANE_BLOCK_SYSTEM       /* a system call failed: see errno */
};

/* The folder of this user's blocks: "<runtime>/corvane", where <runtime>
 * is /run/user/<euid> when it is this user's own folder closed to others,
 * else $XDG_RUNTIME_DIR under the same condition. Created 0700 when create
 * is set. 1 and the path in out; 0 when there is no runtime folder (the
 * blocks then are POSIX shared memory objects); -1 when there is one but
 * "corvane" in it cannot be used (never a reason to fall back to shared
 * memory, where others may create names first). */
int corvane_block_folder(char *out, size_t size, int create);

/* The file (or, without a runtime folder, the POSIX object
 * "/<name>.<euid>") of a block. ".<tag>" follows the name when
 * CORVANE_SHM_TAG holds a tag. *shm is set to 1 for a shared memory object.
 * 0 when the folder cannot be used. */
int corvane_block_path(char *out, size_t size, const char *name, int create, int *shm);

/* Opens the block name, at least size bytes long: a regular file of this
 * user that no one else may write (made owner-only when created or opened
 * for writing). The descriptor (close-on-exec), or -1 and *cause. */
int corvane_block_open(const char *name, size_t size, int flags, int *cause);

/* corvane_block_open, then a shared mapping of size bytes (read/write with
 * CORVANE_BLOCK_WRITE or CORVANE_BLOCK_CREATE, else read-only); the
 * descriptor is closed. Null and *cause on failure. */
void *corvane_block_map(const char *name, size_t size, int flags, int *cause);

/* Removes the block (tests and clean-ups). */
int corvane_block_remove(const char *name);

/* Words for a cause, for messages. */
const char *corvane_block_cause_text(int cause);

#ifdef __cplusplus
}
#endif

#endif
