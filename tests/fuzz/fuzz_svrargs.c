// SPDX-License-Identifier: GPL-3.0-or-later
/* libFuzzer target over corvanesvr's command line: the input is the argument
 * vector, NUL-separated. Whatever it holds, the names taken are valid. */
#include "redirect/service/options.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *copy = malloc(size + 1);
    memcpy(copy, data, size);
    copy[size] = 0;
    char *argv[66];
    int argc = 0;
    argv[argc++] = "corvanesvr";
    for (char *p = copy; p < copy + size + 1 && argc < 65; p += strlen(p) + 1)
        argv[argc++] = p;
    argv[argc] = 0;

    struct options o;
    memset(&o, 0x55, sizeof o);
    parse_arguments(&o, argc, argv);
    const char *names[3] = {o.config_name, o.lock_name, o.traffic_name};
    for (int i = 0; i < 3; ++i) {
        if (!memchr(names[i], 0, NAME_MAX_LENGTH + 1) || !valid_name(names[i]))
            abort();
    }
    free(copy);
    return 0;
}
