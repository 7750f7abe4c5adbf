// SPDX-License-Identifier: GPL-3.0-or-later
/* corvanesvr's command line:
 *
 *   hide=1 proxydataname=NAME svrruningname=NAME svrsatusname=NAME port=N [ownerpid=PID] */
#define _GNU_SOURCE
#include "options.h"

#include "../sharedlayout.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int valid_name(const char *s)
{
    size_t n = strlen(s);
    if (n == 0 || n > NAME_MAX_LENGTH)
        return 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)s[i];
        if (!isalnum(c) && c != '_' && c != '-' && c != '.')
            return 0;
    }
    return s[0] != '.';
}

static void take_option(struct options *o, const char *token)
{
    const char *eq = strchr(token, '=');
    if (!eq)
        return;
    size_t klen = (size_t)(eq - token);
    const char *value = eq + 1;
    char *target = 0;
    if (klen == 8 && strncmp(token, "ownerpid", klen) == 0) {
        char *end = 0;
        errno = 0;
        long pid = strtol(value, &end, 10);
        if (errno == 0 && end != value && *end == 0 && pid > 1 && pid < (1L << 22))
            o->owner_pid = pid;
        else
            fprintf(stderr, "corvanesvr: ignoring bad owner \"%.*s\"\n", NAME_MAX_LENGTH, token);
        return;
    }
    if (klen == 13 && strncmp(token, "proxydataname", klen) == 0)
        target = o->config_name;
    else if (klen == 13 && strncmp(token, "svrruningname", klen) == 0)
        target = o->lock_name;
    else if (klen == 12 && strncmp(token, "svrsatusname", klen) == 0)
        target = o->traffic_name;
    if (!target)
        return;
    if (!valid_name(value)) {
        fprintf(stderr, "corvanesvr: ignoring bad name \"%.*s\"\n", NAME_MAX_LENGTH, token);
        return;
    }
    strcpy(target, value);
}

void parse_arguments(struct options *o, int argc, char **argv)
{
    strcpy(o->config_name, CORVANE_CONFIG_BLOCK_NAME);
    strcpy(o->lock_name, CORVANE_SERVICE_MUTEX_NAME);
    strcpy(o->traffic_name, CORVANE_TRAFFIC_BLOCK_NAME);
    o->owner_pid = 0;
    for (int i = 1; i < argc; ++i) {
        char *copy = strdup(argv[i]);
        if (!copy)
            continue;
        char *save = 0;
        for (char *t = strtok_r(copy, " \t\r\n", &save); t; t = strtok_r(0, " \t\r\n", &save))
            take_option(o, t);
        free(copy);
    }
}
