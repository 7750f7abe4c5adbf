#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The program folder lies in lib/ beside this bin/, whatever the prefix.
here=$(dirname "$(readlink -f "$0")")
exec "$here/../lib/corvane-proxy-chain/corvane-proxy-chain" "$@"
