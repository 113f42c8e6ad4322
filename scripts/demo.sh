#!/usr/bin/env bash
# Installs what is missing, builds the program for the demo service and runs it on that service.
# Without a display it says how to run the demo under Xvfb and shows what a page would receive.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target quillane-demo quillane-diag

# The build's QUILLANE_DEMO_PORT (platform/shell/gtk/CMakeLists.txt); the iframe's origin uses the
# next, the demo's identity provider the one after.
port=$(sed -n 's/^QUILLANE_DEMO_PORT:[A-Z]*=//p' build/default/CMakeCache.txt)
port=${port:-27810}
QUILLANE_PORT_SETTING=QUILLANE_DEMO_PORT /usr/bin/python3 tests/e2e/loopback.py check "The demo service" "$port" "$((port + 1))" "$((port + 2))"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: the window cannot open here. On a desktop, run 'make demo'; on this machine, try:"
  echo "  xvfb-run -a dbus-run-session -- sh -c '/usr/bin/python3 demo/server.py $port & sleep 1; build/default/bin/quillane-demo'"
  echo
  echo "What a page would find in __QUILLANE_DESKTOP__ on this host (quillane-diag --script shows the whole page script):"
  build/default/tools/quillane-diag
  exit 0
fi

/usr/bin/python3 demo/server.py "$port" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
# The program opens the service's page as soon as it starts: wait until the service answers,
# and stop here if it could not listen.
if ! /usr/bin/python3 tests/e2e/loopback.py wait 127.0.0.1 "$port" 10 "$server"; then
  echo "The demo service did not start on port $port." >&2
  exit 1
fi
echo "Demo service on http://127.0.0.1:$port/; close the window to end the demo."
build/default/bin/quillane-demo
