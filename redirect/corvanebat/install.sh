#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Adds the redirection module to the dynamic loader's preload list, once.
# The list is $CORVANE_PRELOAD_LIST when set, else /etc/ld.so.preload; every
# other line of it is kept as it is. Our line is the module's absolute path:
# <program folder>/libcorvane-redirect.so, this script being in
# <program folder>/corvanebat/.
set -u
here=$(cd "$(dirname "$0")" && pwd -P) || exit 1
module=$(cd "$here/.." && pwd -P)/libcorvane-redirect.so
list=${CORVANE_PRELOAD_LIST:-/etc/ld.so.preload}

# A list naming a missing file makes the loader complain in every program.
if [ ! -f "$module" ]; then
    echo "install.sh: $module not found" >&2
    exit 1
fi
if [ -f "$list" ] && awk -v m="$module" '{ sub(/^[ \t]+/, ""); sub(/[ \t]+$/, "") } $0 == m { found = 1 } END { exit !found }' "$list"; then
    exit 0
fi

# Written beside the list and renamed over it, so that no program ever
# starts with half a list.
tmp=$(mktemp "$list.XXXXXX") || exit 1
trap 'rm -f "$tmp"' EXIT
if [ -f "$list" ]; then
    cat "$list" >"$tmp" || exit 1
    # The last line may lack its line feed.
    if [ -s "$list" ] && [ "$(tail -c 1 "$list" | od -An -c | tr -d ' ')" != '\n' ]; then
        printf '\n' >>"$tmp" || exit 1
    fi
    chmod --reference="$list" "$tmp" 2>/dev/null || chmod 644 "$tmp"
else
    chmod 644 "$tmp"
fi
printf '%s\n' "$module" >>"$tmp" || exit 1
mv -f "$tmp" "$list" || exit 1
trap - EXIT
exit 0
