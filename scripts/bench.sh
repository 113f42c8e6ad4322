#!/usr/bin/env bash
# Builds the bench preset and runs the benchmarks, then prints their table (bench/report.py):
# the URL parser against Node.js's own (bench/url_compare.py); in a real window under Xvfb, on a
# private session bus, the start-up time and memory against a minimal GTK + WebKitGTK window and
# Chromium's app mode, the memory after a long idle, and the notification latency; and the
# Windows program's size. The page port is the build's QUILLANE_BENCH_PORT.
#   BENCH_RUNS (15), BENCH_IDLE_RUNS (3) and BENCH_IDLE_SECONDS (600) set how long it takes:
#   about 15 minutes for the start-up runs and 10 for each idle round.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)"
build=build/bench
results=$build/results
rm -rf "$results"
mkdir -p "$results"
port=$(sed -n 's/^QUILLANE_BENCH_PORT:[A-Z]*=//p' "$build/CMakeCache.txt")
QUILLANE_PORT_SETTING=QUILLANE_BENCH_PORT /usr/bin/python3 tests/e2e/loopback.py check "The benchmark's page" "$port"

# The Windows program as it ships, for its size.
exe=build/windows/bin/quillane.exe
if command -v x86_64-w64-mingw32-windres >/dev/null; then
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$(nproc)" --target quillane
fi

# The figures depend on what else the machine is doing: say how busy it was.
printf '\n==> machine load (1, 5, 15 min): %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '\n==> URL parser\n'
"$build/bench/url_bench"
printf '\n==> URL parser against Node.js\n'
/usr/bin/python3 bench/url_compare.py --url-bench "$build/bench/url_bench" --json "$results/url.json"

in_desktop() {
  dbus-run-session --config-file=tests/e2e/session.conf -- /usr/bin/python3 "$@" --bin-dir "$build/bin" --port "$port"
}
printf '\n==> start-up time and memory\n'
in_desktop bench/startup/bench_startup.py --runs "${BENCH_RUNS:-15}" --idle-runs "${BENCH_IDLE_RUNS:-3}" \
  --idle "${BENCH_IDLE_SECONDS:-600}" --json "$results/startup.json"
printf '\n==> notification latency\n'
in_desktop bench/startup/bench_notifications.py --runs "${BENCH_RUNS:-15}" --json "$results/notifications.json"
printf '\n==> machine load (1, 5, 15 min): %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"

printf '\n==> the table\n'
/usr/bin/python3 bench/report.py "$results" --exe "$exe"
