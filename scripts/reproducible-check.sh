#!/usr/bin/env bash
# Builds the last commit twice, from two clones at paths of different lengths (the second with
# another umask, time zone and language), and compares what a release ships: quillane.exe, the
# setup, the field check beside it, the winget manifest and the Debian package. Any difference
# fails, with the first differing bytes. Uncommitted changes are not built.
# The PE files are also checked for what would make them differ: a link time stamp, and a
# checksum that is neither absent nor right.
#     reproducible-check.sh [work folder]   (default: a new temporary folder, removed after)
set -euo pipefail
cd "$(dirname "$0")/.."
source_tree=$PWD
revision=$(git rev-parse HEAD)

if [ $# -ge 1 ]; then
  work=$1
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/quillane-reproducible.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi

# Each build's output goes to <tree>.log beside it; a failed build shows the end of it, and its
# work folder is kept for a look.
build() {
  local tree=$1
  local log="$tree.log"
  rm -rf "$tree"
  git clone -q --no-hardlinks "$source_tree" "$tree"
  git -C "$tree" checkout -q --detach "$revision"
  echo "==> $tree"
  # The commands of a release (README, "Making a release"), without the tests.
  if ! (
    cd "$tree" &&
    cmake --preset windows -DQUILLANE_BUILD_TESTS=OFF &&
    cmake --build --preset windows -j "$(nproc)" --target setup &&
    cmake --preset release &&
    cmake --build --preset release -j "$(nproc)" &&
    cd build/release &&
    umask 022 &&
    cpack -G DEB -B "$tree/build/deb"
  ) >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "reproducible-check: the build in $tree failed; its whole output is $log" >&2
    return 1
  fi
}

build_failed() {
  trap - EXIT
  exit 2
}

first="$work/a"
second="$work/segunda-copia"
build "$first" || build_failed
# The second build as another builder's machine would run it: another umask, time zone and
# language.
(
  umask 077
  export TZ=America/Lima LC_ALL=C LANG=C
  build "$second"
) || build_failed

shipped=(
  build/windows/bin/quillane.exe
  build/windows/bin/WebView2Loader.dll
  build/windows/setup/Quillane-*-instalador.exe
  build/windows/setup/Quillane-*-comprobacion.zip
  build/windows/setup/winget/*.yaml
  build/deb/*.deb
)
status=0
echo
echo "Commit $revision, SOURCE_DATE_EPOCH $(git log -1 --format=%ct "$revision")"
for pattern in "${shipped[@]}"; do
  for file in "$first"/$pattern; do
    relative=${file#"$first/"}
    other="$second/$relative"
    sum=$(sha256sum "$file" | cut -d' ' -f1)
    if [ -f "$other" ] && cmp -s "$file" "$other"; then
      echo "identical  $sum  $relative"
    else
      echo "DIFFERENT  $sum  $relative"
      if [ -f "$other" ]; then (cmp -l "$file" "$other" || true) | head -n 5 | sed "s/^/           /"; fi
      status=1
    fi
  done
done

# The programs linked here carry no link time; NSIS's setup keeps its stub's fixed one.
/usr/bin/python3 - "$first"/build/windows/bin/quillane.exe "$first"/build/windows/packaging/windows/make_shortcut.exe \
    "$first"/build/windows/setup/Quillane-*-instalador.exe <<'PY' || status=1
import sys
import pefile

failed = False
for path in sys.argv[1:]:
    pe = pefile.PE(path, fast_load=True)
    stamp = pe.FILE_HEADER.TimeDateStamp
    checksum = pe.OPTIONAL_HEADER.CheckSum
    right = pe.generate_checksum()
    ok = (stamp == 0 or path.endswith("-instalador.exe")) and checksum in (0, right)
    failed |= not ok
    print(f"{'ok' if ok else 'WRONG':9}  PE time stamp {stamp:#x}, checksum {checksum:#x} (computed {right:#x})  {path.rsplit('/', 1)[-1]}")
sys.exit(1 if failed else 0)
PY

if [ "$status" = 0 ]; then
  echo "reproducible: both builds are identical"
else
  echo "NOT reproducible" >&2
fi
exit "$status"
