#!/usr/bin/env bash
# The shipped Prometheus rules load (promtool check rules) and behave as
# their unit tests say (promtool test rules): every alert fires where it
# should and stays quiet where it should. Skips (77) without promtool.
set -u
rules=${1:?usage: prometheus_rules_test.sh DIR}
command -v promtool >/dev/null || { echo "promtool not installed (Debian package prometheus): skipped"; exit 77; }
cd "$rules" || exit 1
promtool check rules kovanleth.rules.yml || exit 1
promtool test rules kovanleth.rules.test.yml || exit 1
