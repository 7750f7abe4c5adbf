#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Removes the redirection module from the dynamic loader's preload list and
# keeps every other line. The list is $CORVANE_PRELOAD_LIST when set, else
# /etc/ld.so.preload. A list left empty is removed: the loader has nothing to
# read in it, and a list that did not exist before install.sh is gone again.
set -u
here=$(cd "$(dirname "$0")" && pwd -P) || exit 1
module=$(cd "$here/.." && pwd -P)/libcorvane-redirect.so
list=${CORVANE_PRELOAD_LIST:-/etc/ld.so.preload}

[ -f "$list" ] || exit 0
if ! awk -v m="$module" '{ sub(/^[ \t]+/, ""); sub(/[ \t]+$/, "") } $0 == m { found = 1 } END { exit !found }' "$list"; then
    exit 0
fi

tmp=$(mktemp "$list.XXXXXX") || exit 1
trap 'rm -f "$tmp"' EXIT
awk -v m="$module" '{ line = $0; sub(/^[ \t]+/, "", line); sub(/[ \t]+$/, "", line) } line != m { print $0 }' "$list" >"$tmp" || exit 1
if [ ! -s "$tmp" ]; then
    rm -f "$list" || exit 1
    exit 0
fi
chmod --reference="$list" "$tmp" 2>/dev/null || chmod 644 "$tmp"
mv -f "$tmp" "$list" || exit 1
trap - EXIT
exit 0
