#!/usr/bin/env bash
# Makes the README screenshots with the program itself: on a private Xvfb it
# runs kovanleth --screenshot (default colours, then github-dark) and, before
# the two-second settle ends, clicks "Show example data" so the capture shows
# the example sequence. Writes docs/kovanleth-light.png and docs/kovanleth-dark.png.
set -u
cd "$(dirname "$0")/.." || exit 1
. scripts/common.sh

ensure_packages cmake g++ make libx11-dev pkg-config libcurl4-openssl-dev libsimdjson-dev libsystemd-dev xvfb xfonts-base xdotool python3 || exit 1

release_build || exit 1

start_private_xvfb || exit 1
trap stop_private_xvfb EXIT
mkdir -p docs

# capture OUTPUT [options...]
capture() {
    local out=$1
    shift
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
    xdotool mousemove --window "$id" 560 562 click 1
    # Park the pointer outside the window so no hover shows in the picture.
    xdotool mousemove 1270 1010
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

capture docs/kovanleth-light.png || exit 1
capture docs/kovanleth-dark.png --theme github-dark || exit 1
