#!/usr/bin/env bash
# Makes the README screenshots with the program itself: on a private Xvfb it
# runs kovanleth --screenshot (default colours, then github-dark) and, before
# the two-second settle ends, clicks "Show example data" so the capture shows
# the example sequence. Writes docs/kovanleth-light.png and docs/kovanleth-dark.png,
# and the window at other sizes and scales: docs/kovanleth-1920x1200.png,
# docs/kovanleth-scale2.png (1920x1360 at --scale 2) and docs/kovanleth-640x480.png.
set -u
cd "$(dirname "$0")/.." || exit 1
. scripts/common.sh

ensure_packages cmake g++ make libx11-dev pkg-config libcurl4-openssl-dev libsimdjson-dev libsystemd-dev xvfb xfonts-base xdotool python3 || exit 1

release_build || exit 1

# Room for the largest window, 1920x1360.
KOVANLETH_XVFB_SCREEN=2560x1600 start_private_xvfb || exit 1
trap stop_private_xvfb EXIT
mkdir -p docs

# capture OUTPUT X,Y [options...] : X,Y is the middle of "Show example
# data" in the window's layout for the options.
capture() {
    local out=$1
    local button=$2
    shift 2
    local log
    log=$(mktemp)
    build/release/app/kovanleth --screenshot "$out" "$@" >"$log" 2>&1 &
    local pid=$!
    local id="" tries=0
    while [ -z "$id" ]; do
        id=$(xdotool search --name '^kovanleth - util_tarsil$' 2>/dev/null | head -n 1)
        tries=$((tries + 1))
        if [ $tries -gt 150 ] || ! kill -0 "$pid" 2>/dev/null; then
            say "make-screenshots: the window did not appear"
            cat "$log" >&2
            kill "$pid" 2>/dev/null
            rm -f "$log"
            return 1
        fi
        [ -z "$id" ] && sleep 0.01
    done
    # The middle of the "Show example data" button.
    xdotool mousemove --window "$id" "${button%,*}" "${button#*,}" click 1
    # Park the pointer outside the window so no hover shows in the picture.
    xdotool mousemove 2550 1590
    wait "$pid"
    local status=$?
    if [ $status -ne 0 ] || ! grep -q '^example: ok' "$log"; then
        say "make-screenshots: $out failed (status $status, or the click came too late)"
        cat "$log" >&2
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
    # The program writes stored (uncompressed) DEFLATE blocks; for the
    # repository the same pixels are packed with zlib level 9.
    python3 scripts/png_file.py recompress "$out" || return 1
    say "make-screenshots: wrote $out"
}

capture docs/kovanleth-light.png 560,562 || exit 1
capture docs/kovanleth-dark.png 560,562 --theme github-dark || exit 1
capture docs/kovanleth-1920x1200.png 560,1082 --geometry 1920x1200 || exit 1
capture docs/kovanleth-scale2.png 1120,1124 --scale 2 --theme github-dark || exit 1
capture docs/kovanleth-640x480.png 423,394 --geometry 640x480 --theme github-light || exit 1
