# Shared by run.sh and test.sh: installing what is missing and a private Xvfb.
# Sourced, not run.

say() { printf '%s\n' "$*" >&2; }

# ensure_packages PKG... : installs the Debian packages that are not installed yet
# (as root through apt-get; otherwise says what to install and fails).
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        say "kovanleth: missing packages: ${missing[*]}"
        say "kovanleth: install them with: sudo apt-get install ${missing[*]}"
        return 1
    fi
    say "kovanleth: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null || return 1
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || return 1
}

# running PID : true while the process runs (a child that ended but was not
# waited for yet does not count).
running() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}

# start_xvfb FIRST LOG : starts Xvfb on the first free display number from
# FIRST on, 24-bit TrueColor, 1280x1024 unless KOVANLETH_XVFB_SCREEN gives
# another WxH, its output in LOG, and waits until it takes connections. Sets XVFB_DISPLAY (":N") and XVFB_PID. A number that another
# server takes at the same moment is given up for the next one.
start_xvfb() {
    local n=$1 log=$2 attempts=0 tries
    while [ $attempts -lt 20 ]; do
        attempts=$((attempts + 1))
        while [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; do
            n=$((n + 1))
        done
        Xvfb ":${n}" -screen 0 "${KOVANLETH_XVFB_SCREEN:-1280x1024}x24" -nolisten tcp -noreset >"$log" 2>&1 &
        XVFB_PID=$!
        tries=0
        while running "$XVFB_PID" && [ ! -e "/tmp/.X11-unix/X${n}" ] && [ $tries -le 100 ]; do
            tries=$((tries + 1))
            sleep 0.1
        done
        # The socket may be another server's that won the number: ours must
        # still be running a moment later.
        sleep 0.05
        if running "$XVFB_PID" && [ -e "/tmp/.X11-unix/X${n}" ]; then
            XVFB_DISPLAY=":${n}"
            return 0
        fi
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
        if [ $tries -gt 100 ]; then
            say "kovanleth: Xvfb :${n} did not start (see $log)"
            return 1
        fi
        n=$((n + 1))
    done
    say "kovanleth: no free display for Xvfb (see $log)"
    return 1
}

# start_private_xvfb : starts Xvfb from display number KOVANLETH_XVFB_FIRST
# (default 90) on, exports DISPLAY and XVFB_PID. The caller stops it with
# stop_private_xvfb.
start_private_xvfb() {
    local first=${KOVANLETH_XVFB_FIRST:-90}
    start_xvfb "$first" "/tmp/kovanleth-xvfb-${first}.log" || return 1
    export DISPLAY=$XVFB_DISPLAY
    export XVFB_PID
}

stop_private_xvfb() {
    if [ -n "${XVFB_PID:-}" ]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
        XVFB_PID=
    fi
}

# stop_started_processes : an EXIT trap for scripts that start programs and
# their X servers: kills every pid in the arrays ppids and xpids, waits for
# them and removes the directory $scratch.
stop_started_processes() {
    local pid
    for pid in "${ppids[@]}" "${xpids[@]}"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    rm -rf "$scratch"
}

# serve_private_xvfb : for programs in other languages (the fault injection):
# starts a private Xvfb as above, prints "DISPLAY PID" on one line, and stays
# its parent until the server ends or this shell gets TERM or INT, which stop
# the server too.
serve_private_xvfb() {
    start_private_xvfb || return 1
    trap 'stop_private_xvfb; exit 0' TERM INT
    printf '%s %s\n' "$DISPLAY" "$XVFB_PID"
    wait "$XVFB_PID" 2>/dev/null
}

# release_build [--bench] [TARGET...] : builds the targets (default: the
# program) in the scripts' one Release tree, build/release, without tests;
# with --bench the benchmarks are configured too. Shows the build's errors
# when it fails.
release_build() {
    local options=(-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF)
    if [ "${1:-}" = --bench ]; then
        options+=(-DKOVANLETH_BUILD_BENCH=ON)
        shift
    fi
    local targets=("$@")
    [ ${#targets[@]} -eq 0 ] && targets=(kovanleth)
    cmake -S . -B build/release "${options[@]}" >/dev/null || return 1
    cmake --build build/release -j"$(nproc)" --target "${targets[@]}" >/dev/null || {
        cmake --build build/release --target "${targets[@]}"
        return 1
    }
}

# program_under_test : sets KOVANLETH_BIN to the program the script measures
# or checks: KOVANLETH_BIN when it is set, else the Release build, built or
# brought up to date first.
program_under_test() {
    if [ -z "${KOVANLETH_BIN:-}" ]; then
        release_build || return 1
        KOVANLETH_BIN=build/release/app/kovanleth
    fi
    [ -x "$KOVANLETH_BIN" ] || { say "kovanleth: no program at $KOVANLETH_BIN"; return 1; }
    export KOVANLETH_BIN
}
