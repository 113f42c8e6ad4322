#!/bin/sh
# Runs one Windows test program under Wine for CTest. Wine on a busy machine now and then fails
# to start a program at all: it ends with an error status before the program has printed a
# byte. Such a start, and only such a start, is tried once more, with Wine's own errors shown
# then. A program that ran and failed, however early, keeps its result.
out=$(mktemp) && err=$(mktemp) || exit 125
trap 'rm -f "$out" "$err"' EXIT

wine "$@" >"$out" 2>"$err"
status=$?
if [ "$status" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
  echo "wine-run: Wine ended $1 with status $status before it printed anything; starting it once more" >&2
  WINEDEBUG=err+all wine "$@" >"$out" 2>"$err"
  status=$?
fi
cat "$out"
cat "$err" >&2
exit "$status"
