#!/usr/bin/env bash
# Checks the two install sets and the scripts' help without installing
# anything: the run set must be part of the test set (CI installs only the
# test set, so a package the service needs but the tests lack would go
# unnoticed), and `test.sh --help`, `run.sh --help` and
# `run-fuzzers.sh --help` must print their usage and exit 0 without
# calling apt, building or starting anything.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
fail=0
run_set="$("$root/scripts/install-deps.sh" --list run)"
test_set="$("$root/scripts/install-deps.sh" --list test)"
while read -r p; do
  if ! grep -qxF "$p" <<<"$test_set"; then
    echo "FAIL: $p is in the run set but not in the test set"
    fail=1
  fi
done <<<"$run_set"

stub="$(mktemp -d)"
trap 'rm -rf "$stub"' EXIT
for tool in apt-get apt sudo dpkg-query cmake ninja ctest; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit 1\n' "$tool" "$stub" >"$stub/$tool"
  chmod +x "$stub/$tool"
done
help_rc=0
help="$(PATH="$stub:$PATH" bash "$root/scripts/test.sh" --help 2>&1)" || help_rc=$?
if [ "$help_rc" -ne 0 ]; then
  echo "FAIL: test.sh --help exited $help_rc"
  fail=1
fi
if [ -s "$stub/calls" ]; then
  echo "FAIL: test.sh --help called: $(cat "$stub/calls")"
  fail=1
fi
if ! grep -q -- '--asan' <<<"$help" || ! grep -q 'disk' <<<"$help"; then
  echo "FAIL: test.sh --help does not list the modes with their durations and disk use"
  fail=1
fi
for script in run.sh run-fuzzers.sh; do
  rm -f "$stub/calls"
  rc=0
  out="$(PATH="$stub:$PATH" bash "$root/scripts/$script" --help 2>&1)" || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "FAIL: $script --help exited $rc: $out"
    fail=1
  fi
  if ! grep -q "^usage: scripts/$script" <<<"$out"; then
    echo "FAIL: $script --help prints no usage: $out"
    fail=1
  fi
  if [ -s "$stub/calls" ]; then
    echo "FAIL: $script --help called: $(cat "$stub/calls")"
    fail=1
  fi
done
[ "$fail" -eq 0 ] && echo "check-scripts: the install sets and the scripts' --help are as expected"
exit "$fail"
