#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset: clang, ASan + UBSan) and runs each for a bounded
# time.   scripts/fuzz.sh short   about 12 s per target (the test command's round)
#         scripts/fuzz.sh long    10 minutes per target (or FUZZ_SECONDS)
# The working corpus lives under the build folder, seeded from tests/fuzz/corpus/; a failing
# input is written to <build>/artifacts/<target>/ and makes the script fail. Keep it, once
# fixed, under tests/fuzz/regressions/<target>/, where the unit tests replay it.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-short}
case "$mode" in
  short) seconds=${FUZZ_SECONDS:-12} ;;
  long) seconds=${FUZZ_SECONDS:-600} ;;
  *) echo "usage: $0 short|long" >&2; exit 2 ;;
esac
build=${FUZZ_BUILD_DIR:-build/fuzz}
targets=(url url_paths bridge navigation command)

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

failed=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  cp -n tests/fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  if [ "$target" != bridge ] && [ "$target" != command ] && [ ! -e "$corpus/.seeded" ]; then
    # Every input of the URL conformance data, once, as a starting point.
    python3 - "$corpus" tests/data/url-cases.json tests/data/url-extra-cases.json <<'PY'
import hashlib, json, os, sys
out = sys.argv[1]
for name in sys.argv[2:]:
    if not os.path.exists(name):
        continue
    with open(name, encoding="utf-8") as f:
        for case in json.load(f):
            if not isinstance(case, dict):
                continue
            for key in ("input", "base"):
                text = case.get(key)
                if isinstance(text, str):
                    data = text.encode("utf-8", "surrogatepass")
                    with open(os.path.join(out, "wpt-" + hashlib.sha1(data).hexdigest()), "wb") as seed:
                        seed.write(data)
PY
    touch "$corpus/.seeded"
  fi
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$artifacts/")
  case "$target" in
    bridge) ;;
    command) options+=(-dict=tests/fuzz/command.dict) ;;
    *) options+=(-dict=tests/fuzz/url.dict) ;;
  esac
  printf '\n==> fuzz_%s for %s s\n' "$target" "$seconds"
  # libFuzzer's own log is long; keep it, show the tail.
  log="$build/fuzz_$target.log"
  if "$build/tests/fuzz/fuzz_$target" "${options[@]}" "$corpus" >"$log" 2>&1; then
    grep -E '^(stat::(number_of_executed_units|average_exec_per_sec|new_units_added)|Done)' "$log" || true
  else
    tail -n 40 "$log"
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs under $build/artifacts/)" >&2
  exit 1
fi
echo "fuzzing round clean"
