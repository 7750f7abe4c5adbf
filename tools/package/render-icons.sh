#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the desktop icons of the hicolor theme from the program icon.
set -eu
cd "$(dirname "$0")"
for s in 48 128 256; do
    mkdir -p "icons/$s"
    rsvg-convert -w "$s" -h "$s" ../../data/images/src/icon.svg -o "icons/$s/corvane-proxy-chain.png"
done
