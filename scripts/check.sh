#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: unit, conformance and end-to-end tests
# (default build), the same unit tests under AddressSanitizer + UndefinedBehaviorSanitizer,
# the page script tests, a short fuzzing round, the Windows cross-build's tests under Wine, and
# the release build with its Debian package held to lintian (what ships is what is tested).
# Each step says how long it took, and the end lists them all.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)

step_name=
step_start=
times=()
end_step() {
  if [ -n "$step_name" ]; then
    local took=$((SECONDS - step_start))
    times+=("$(printf '%4dm%02ds  %s' $((took / 60)) $((took % 60)) "$step_name")")
    printf '<== %s: %dm%02ds\n' "$step_name" $((took / 60)) $((took % 60))
  fi
}
step() {
  end_step
  step_name=$*
  step_start=$SECONDS
  printf '\n==> %s\n' "$*"
}

# A failed step still says how long it ran and which one it was.
trap 'status=$?; if [ "$status" -ne 0 ] && [ -n "$step_name" ]; then
  end_step; printf "%s\n" "${times[@]}"; echo "check failed in: $step_name" >&2; fi' EXIT

step "installing what is missing"
scripts/install-deps.sh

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

step "fuzzing round"
scripts/fuzz.sh short

step "Windows cross-build under Wine"
scripts/windows-tests.sh

# The release preset builds only what ships; its package is made as `make deb` makes it.
step "release build, its Debian package and lintian"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
rm -f build/release/*.deb
(cd build/release && umask 022 && cpack -G DEB >/dev/null)
debs=(build/release/*.deb)
echo "lintian ${debs[*]}"
lintian --fail-on error,warning --info "${debs[@]}"

end_step
step_name=
printf '\nall tests passed\n'
printf '%s\n' "${times[@]}"
