#!/bin/sh
exec /usr/lib/corvane-proxy-chain/corvane-proxy-chain "$@"
