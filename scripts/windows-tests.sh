#!/usr/bin/env bash
# Cross-builds the portable library and its tests for Windows (mingw-w64) and runs them under
# Wine in a private, throwaway prefix: the user's own ~/.wine is never touched, and the
# registry values the tests write vanish with the prefix.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/quillane-wine.XXXXXX")
# No Mono or Gecko install prompt: the tests are console programs.
export WINEPREFIX WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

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

ctest --preset windows "$@"
