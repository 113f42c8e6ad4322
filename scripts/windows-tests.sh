#!/usr/bin/env bash
# Cross-builds quillane.exe, the portable library and their tests for Windows (mingw-w64) and
# runs the tests under Wine in a private, throwaway prefix on a private X display: the user's
# own ~/.wine is never touched, and the registry values the tests write vanish with the prefix.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/quillane-wine.XXXXXX")
# No Mono or Gecko install prompt: nothing here needs them.
export WINEPREFIX WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
xvfb_pid=""
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

# The display first: a Wine server started without one can never create a window afterwards.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$WINEPREFIX/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$WINEPREFIX/display" ] && break
  sleep 0.1
done
if [ ! -s "$WINEPREFIX/display" ]; then
  echo "windows-tests: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$WINEPREFIX/display")"

if ! wineboot --init </dev/null >"$WINEPREFIX/wineboot.log" 2>&1; then
  cat "$WINEPREFIX/wineboot.log" >&2
  echo "windows-tests: wineboot failed" >&2
  exit 1
fi
# One persistent server for the whole run, and Wine's own services started now, detached from
# ctest: otherwise every test pays a server start, and services spawned under ctest keep its
# output pipe open so that it never returns.
wineserver -w
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
# Likewise the desktop process, which the first program to look at windows starts.
if [ -f build/windows/tests/windows/dialog_helper.exe ]; then
  wine build/windows/tests/windows/dialog_helper.exe count desktop </dev/null >/dev/null 2>&1
fi

ctest --preset windows "$@"
