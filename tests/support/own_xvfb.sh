#!/bin/sh
# own_xvfb.sh PROGRAM [ARGUMENTS...]: runs one X test on an X server of its
# own, so that X tests run side by side under ctest -j without a window, a
# pointer position or a focus of one test in another's way. ctest starts every
# *_x_test through it (tests/CMakeLists.txt).
#
# Xvfb picks a free display itself (-displayfd) and names it when it accepts
# clients; the server ends with the test, whatever ends the test. Listing the
# tests needs no server. Without Xvfb, the test runs on $DISPLAY as it is, and
# skips itself where there is none.
case " $* " in *" --gtest_list_tests "*) exec "$@" ;; esac
command -v Xvfb >/dev/null 2>&1 || exec "$@"

named=$(mktemp "${TMPDIR:-/tmp}/kovanleth-xvfb.XXXXXX") || exit 1
log="$named.log"
Xvfb -displayfd 3 -screen 0 "${KOVANLETH_XVFB_SCREEN:-1280x1024}x24" -nolisten tcp -noreset 3>"$named" >"$log" 2>&1 &
server=$!
test=
finish() {
    [ -n "$test" ] && kill "$test" 2>/dev/null
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    rm -f "$named" "$log"
}
trap 'finish; exit 143' TERM
trap 'finish; exit 130' INT
tries=0
while [ ! -s "$named" ]; do
    if ! kill -0 "$server" 2>/dev/null || [ $tries -ge 500 ]; then
        echo "own_xvfb.sh: Xvfb did not start:" >&2
        cat "$log" >&2
        finish
        exit 1
    fi
    tries=$((tries + 1))
    sleep 0.02
done
# -displayfd writes the number and a newline once the server listens.
until grep -q '^[0-9][0-9]*$' "$named"; do sleep 0.01; done
DISPLAY=":$(head -n 1 "$named")"
export DISPLAY
"$@" &
test=$!
status=0
wait "$test" || status=$?
test=
finish
exit $status
