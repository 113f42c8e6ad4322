#!/bin/sh
# Runs one end-to-end test module inside a private session bus: run.sh <bin dir> <module>
set -eu
here=$(cd "$(dirname "$0")" && pwd)
# The folder as given from where run.sh was started: the tests run from their own.
QUILLANE_BIN_DIR=$(cd "$1" && pwd)
export QUILLANE_BIN_DIR
cd "$here"
exec timeout --kill-after=10 600 dbus-run-session --config-file="$here/session.conf" -- /usr/bin/python3 -m unittest -v "$2"
