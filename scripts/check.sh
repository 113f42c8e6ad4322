#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: unit, conformance and end-to-end tests
# (default build), the same unit tests under AddressSanitizer + UndefinedBehaviorSanitizer,
# the page script tests, a short fuzzing round, and the Windows cross-build's tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)

step() { printf '\n==> %s\n' "$*"; }

step "default build"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

step "sanitizer build"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

step "page script tests"
node --test tests/js/

if [ -x scripts/fuzz.sh ]; then
  step "fuzzing round"
  scripts/fuzz.sh short
fi

step "Windows cross-build under Wine"
scripts/windows-tests.sh

step "all tests passed"
