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

# start_private_xvfb : starts Xvfb on a free display number, 24-bit TrueColor,
# exports DISPLAY and XVFB_PID. The caller stops it with stop_private_xvfb.
start_private_xvfb() {
    local n=${KOVANLETH_XVFB_FIRST:-90}
    while [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; do
        n=$((n + 1))
    done
    Xvfb ":${n}" -screen 0 1280x1024x24 -nolisten tcp -noreset >/tmp/kovanleth-xvfb-${n}.log 2>&1 &
    XVFB_PID=$!
    local tries=0
    while [ ! -e "/tmp/.X11-unix/X${n}" ]; do
        tries=$((tries + 1))
        if [ $tries -gt 100 ] || ! kill -0 "$XVFB_PID" 2>/dev/null; then
            say "kovanleth: Xvfb :${n} did not start (see /tmp/kovanleth-xvfb-${n}.log)"
            return 1
        fi
        sleep 0.1
    done
    export DISPLAY=":${n}"
    export XVFB_PID
}

stop_private_xvfb() {
    if [ -n "${XVFB_PID:-}" ]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
        XVFB_PID=
    fi
}
