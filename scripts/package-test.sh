#!/usr/bin/env bash
# Builds the Debian package of kovanleth in build/package (Release), installs
# it with apt-get, checks the installed binary, manual page and desktop entry,
# and removes the package again. Exits non-zero on any failure. Installing
# needs root: without it the package is built and inspected, the install
# checks are skipped with a message, and the exit status is 0.
set -u
cd "$(dirname "$0")/.." || exit 1
. scripts/common.sh

fail() { say "package-test: FAIL: $*"; exit 1; }
step() { say "package-test: $*"; }

build=build/package
is_root=0
[ "$(id -u)" -eq 0 ] && is_root=1

tools=(cmake g++ make libx11-dev pkg-config libcurl4-openssl-dev libsimdjson-dev libsystemd-dev dpkg-dev man-db desktop-file-utils file)
if ! ensure_packages "${tools[@]}"; then
    [ $is_root -eq 1 ] && fail "could not install ${tools[*]}"
    say "package-test: skipped: not root and the tools above are missing"
    exit 0
fi

step "configuring and building in $build (Release)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DKOVANLETH_BUILD_BENCH=OFF >/dev/null \
    || fail "cmake configure"
cmake --build "$build" -j"$(nproc)" >/dev/null || {
    cmake --build "$build"
    fail "build"
}

step "cpack -G DEB"
rm -f "$build"/kovanleth_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || {
    cat "$build/cpack.log" >&2
    fail "cpack"
}
debs=("$build"/kovanleth_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one $build/kovanleth_*.deb, found: ${debs[*]}"
deb=${debs[0]}
step "built $deb"

# The package's own metadata: dependencies computed from the binary, and the
# files where the desktop looks for them.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libx11-6 libcurl4 libsystemd0 libsimdjson[0-9]*; do
    printf '%s\n' "$depends" | tr ',' '\n' | grep -q "^ *$lib\b" || fail "Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$deb" Version)" = "1.0.0" ] || fail "Version is not 1.0.0"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no Maintainer"
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in ./usr/bin/kovanleth ./usr/lib/kovanleth/kovanleth-check.so ./usr/lib/kovanleth/kovanleth-fleet.so ./usr/lib/kovanleth/kovanleth-fleet-json.so ./usr/share/man/man1/kovanleth.1.gz ./usr/share/applications/kovanleth.desktop \
    ./usr/share/icons/hicolor/scalable/apps/kovanleth.svg ./usr/share/icons/hicolor/48x48/apps/kovanleth.png \
    ./usr/lib/systemd/system/kovanleth-check.service ./usr/lib/systemd/system/kovanleth-check.timer \
    ./usr/share/kovanleth/kovanleth.rules.yml ./usr/share/kovanleth/kovanleth.rules.test.yml; do
    printf '%s\n' "$contents" | grep -qx -- "$f" || fail "package lacks $f"
done

if [ $is_root -ne 1 ]; then
    say "package-test: install checks skipped: not root (the package is in $deb)"
    exit 0
fi

export DEBIAN_FRONTEND=noninteractive
step "apt-get install ./$deb"
apt-get install -y -qq --reinstall "./$deb" >"$build/apt-install.log" 2>&1 || {
    cat "$build/apt-install.log" >&2
    fail "apt-get install"
}
# From here on the package is installed: remove it on every way out.
remove_package() {
    apt-get remove -y -qq kovanleth >"$build/apt-remove.log" 2>&1 || {
        cat "$build/apt-remove.log" >&2
        say "package-test: FAIL: apt-get remove kovanleth"
        return 1
    }
}
trap 'remove_package' EXIT

version=$(/usr/bin/kovanleth --version) || fail "/usr/bin/kovanleth --version exited $?"
[ "$version" = "kovanleth 1.0.0" ] || fail "/usr/bin/kovanleth --version printed '$version'"
step "installed binary: $version"

# Watching maps no JSON library: the binary links none, the fleet mode opens
# its modules beside it. With no display the fleet mode gets as far as the
# display, past the modules.
[ -z "$(readelf -d /usr/bin/kovanleth | grep -i 'NEEDED.*simdjson')" ] || fail "/usr/bin/kovanleth links simdjson"
fleet_err=$(env -u DISPLAY /usr/bin/kovanleth --prometheus http://127.0.0.1:9/ 2>&1 >/dev/null)
[ "$fleet_err" = "kovanleth: cannot open display" ] || fail "the installed fleet mode did not start: $fleet_err"
step "the installed fleet mode opens its modules"

# The check is a module beside the binary too: the installed program finds it
# and answers (0, 3 or 4: an answer, whatever it is).
check_out=$(env -u DISPLAY /usr/bin/kovanleth --check 2>"$build/check.err")
check_status=$?
case $check_status in
    0 | 3 | 4) ;;
    *) fail "the installed --check exited $check_status: $(cat "$build/check.err")" ;;
esac
[ "${check_out#DEVICE  }" != "$check_out" ] || fail "the installed --check printed no table: $check_out"
step "the installed --check opens its module"

page=$(dpkg -L kovanleth | grep '/man1/kovanleth\.1' | head -n 1)
[ -n "$page" ] || fail "the installed package lists no manual page"
if [ ! -f "$page" ]; then
    # Minimal container images tell dpkg to drop manual pages on install.
    grep -rqs 'path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d/ \
        && fail "$page was not installed: dpkg excludes /usr/share/man here (see /etc/dpkg/dpkg.cfg.d/)"
    fail "$page is listed but missing"
fi
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man --warnings on $page: $warnings"
text=$(MANWIDTH=80 man -l "$page" 2>/dev/null | col -b)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT "EXIT STATUS" FILES EXAMPLES; do
    printf '%s\n' "$text" | grep -qx "$section" || fail "$page renders without a $section section"
done
step "manual page $page renders without warnings"

desktop=$(dpkg -L kovanleth | grep '/applications/kovanleth\.desktop$')
[ -f "$desktop" ] || fail "the desktop entry is not installed"
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
step "desktop entry $desktop is valid"

# The hourly check: valid units, installed but not enabled.
if command -v systemd-analyze >/dev/null; then
    verify=$(systemd-analyze verify /usr/lib/systemd/system/kovanleth-check.service \
        /usr/lib/systemd/system/kovanleth-check.timer 2>&1) || fail "systemd-analyze verify: $verify"
    step "kovanleth-check.service and .timer verify"
fi
[ ! -e /etc/systemd/system/timers.target.wants/kovanleth-check.timer ] || fail "the package enabled kovanleth-check.timer"

trap - EXIT
step "apt-get remove kovanleth"
remove_package || exit 1
[ ! -e /usr/bin/kovanleth ] || fail "/usr/bin/kovanleth is still there after removal"
say "package-test: OK"
