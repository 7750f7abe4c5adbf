// SPDX-License-Identifier: GPL-3.0-or-later
/* corvanesvr's command line. */
#ifndef CORVANE_SVR_OPTIONS_H
#define CORVANE_SVR_OPTIONS_H

#define NAME_MAX_LENGTH 127

struct options
{
    char config_name[NAME_MAX_LENGTH + 1];
    char lock_name[NAME_MAX_LENGTH + 1];
    char traffic_name[NAME_MAX_LENGTH + 1];
    long owner_pid; /* 0: none given */
};

/* A block or lock name: 1 to NAME_MAX_LENGTH letters, digits, "_", "-" and
 * ".", not starting with ".". */
int valid_name(const char *s);
/* The defaults, replaced by every valid "key=value" among the arguments; an
 * argument may hold several, separated by blanks. "ownerpid" takes a process
 * id above 1 and below 2^22. */
void parse_arguments(struct options *o, int argc, char **argv);

#endif
