#!/usr/bin/env bash
# Builds the bench preset and runs the benchmarks: the URL parser, then, in a real window under
# Xvfb on a private session bus, the start-up time and memory against a minimal GTK + WebKitGTK
# window, and the notification latency. The page port is the build's QUILLANE_BENCH_PORT.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)"
build=build/bench
port=$(sed -n 's/^QUILLANE_BENCH_PORT:[A-Z]*=//p' "$build/CMakeCache.txt")
QUILLANE_PORT_SETTING=QUILLANE_BENCH_PORT /usr/bin/python3 tests/e2e/loopback.py check "The benchmark's page" "$port"

# The figures depend on what else the machine is doing: say how busy it was.
printf '\n==> machine load (1, 5, 15 min): %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '\n==> URL parser\n'
"$build/bench/url_bench"

in_desktop() {
  dbus-run-session --config-file=tests/e2e/session.conf -- /usr/bin/python3 "$@" --bin-dir "$build/bin" --port "$port"
}
printf '\n==> start-up time and memory\n'
in_desktop bench/startup/bench_startup.py
printf '\n==> notification latency\n'
in_desktop bench/startup/bench_notifications.py
printf '\n==> machine load (1, 5, 15 min): %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
