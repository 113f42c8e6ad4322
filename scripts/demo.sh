#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it on the bundled demo service.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
echo "Until the window exists, this shows what a page receives:"
build/default/tools/quillane-diag --script
