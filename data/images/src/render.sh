#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the SVG sources to the PNGs the program loads (committed, so the
# build needs no converter). Run after changing a source.
set -eu
cd "$(dirname "$0")"
for f in *.svg buttons/*.svg; do
    rsvg-convert "$f" -o "../${f%.svg}.png"
done
