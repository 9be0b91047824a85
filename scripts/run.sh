#!/usr/bin/env bash
# Builds kovanleth in Release (installing what is missing) and runs it with the
# given options. Without a DISPLAY it runs on a private Xvfb and says so.
set -u
cd "$(dirname "$0")/.." || exit 1
. scripts/common.sh

packages=(cmake g++ make libx11-dev pkg-config libcurl4-openssl-dev libsimdjson-dev libsystemd-dev xfonts-base)
[ -z "${DISPLAY:-}" ] && packages+=(xvfb)
ensure_packages "${packages[@]}" || exit 1

release_build || exit 1
build=build/release

if [ -z "${DISPLAY:-}" ]; then
    start_private_xvfb || exit 1
    say "kovanleth: no DISPLAY set; running on a private Xvfb at $DISPLAY (it stops when kovanleth ends)"
    trap stop_private_xvfb EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    "$build/app/kovanleth" "$@"
    status=$?
    exit $status
fi
exec "$build/app/kovanleth" "$@"
