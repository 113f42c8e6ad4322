#!/usr/bin/env bash
# Makes the Debian package of a build folder in a throwaway folder and holds it to Debian's own
# checks: any error or warning of lintian fails.
#     lintian_deb.sh <build folder>
set -euo pipefail
out=$(mktemp -d "${TMPDIR:-/tmp}/quillane-deb.XXXXXX")
trap 'rm -rf "$out"' EXIT
if ! cpack --config "$1/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log" >&2
  exit 1
fi
debs=("$out"/*.deb)
echo "lintian ${debs[*]##*/}"
lintian --fail-on error,warning --info "${debs[@]}"
