#!/usr/bin/python3
"""Notification latency: from the page's `new Notification()` to the Notify call at the desktop's
notification server.

Each run starts the program (quillane-bench) on a fresh profile with a page that, a moment after
its load event, makes one notification (the first of the run) and, a second later, a burst of
20. The page writes the time of its call (its wall clock, in ms) as the body; the recording
notification server notes the wall clock of each Notify. Printed: the first notification's
latency over the runs (median, p95, max), and for the bursts how long the 20 took and the
gaps between them (the page sends at most one every 250 ms). Goal: first notification p95 at
most 2.5 ms.

    dbus-run-session --config-file=tests/e2e/session.conf -- \\
        /usr/bin/python3 bench/startup/bench_notifications.py --bin-dir build/bench/bin [--runs 15]
"""

import json
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from bench_startup import bench_arguments, run_once, start_clock  # noqa: E402
from harness import Desktop  # noqa: E402

PAGE_TEMPLATE = """<!doctype html><html><head><meta charset="utf-8"><title>bench</title></head>
<body><h1>Quillane</h1><p>Notification benchmark page.</p>
<script>
const now = () => String(performance.timeOrigin + performance.now());
addEventListener('load', () => {
  fetch('/loaded', {method: 'POST'});
  setTimeout(() => {
    new Notification('first', {body: now()});
    setTimeout(() => {
      const at = now();
      for (let i = 0; i < BURST; i++) new Notification('burst', {body: at});
    }, 1000);
  }, DELAY);
});
</script>
</body></html>"""


def percentile(values, fraction):
    ordered = sorted(values)
    position = (len(ordered) - 1) * fraction
    low = int(position)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (position - low)


def wait_for_records(desktop, title, count, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        records = [r for r in desktop.notifications() if r["title"] == title]
        if len(records) >= count:
            return records
        time.sleep(0.02)
    raise RuntimeError(f"{count} notifications titled {title!r} did not arrive in {timeout} s")


def main():
    parser = bench_arguments(__doc__, 15)
    parser.add_argument("--burst", type=int, default=20)
    parser.add_argument("--delay", type=float, default=1.0, help="seconds from load to the first notification")
    parser.add_argument("--json", help="where to write every run's figures")
    args = parser.parse_args()

    page = PAGE_TEMPLATE.replace("BURST", str(args.burst)).replace("DELAY", str(int(args.delay * 1000)))
    clock = start_clock(args.port, page.encode())
    desktop = Desktop()
    if desktop.notifier is None:
        sys.exit("no session bus: run this under dbus-run-session (see the usage above)")
    command = [os.path.join(args.bin_dir, "quillane-bench")]
    first, burst_first, spans, gaps = [], [], [], []

    def measure(_process, _started):
        record = wait_for_records(desktop, "first", 1, 30)[0]
        latency = record["wall"] * 1000 - float(record["body"])
        burst = wait_for_records(desktop, "burst", args.burst, 30 + args.burst * 0.5)
        walls = [r["wall"] * 1000 for r in burst]
        called = float(burst[0]["body"])
        return latency, walls[0] - called, walls[-1] - called, [b - a for a, b in zip(walls, walls[1:])]

    try:
        for i in range(args.runs + 1):
            desktop.clear_records()
            latency, later, span, run_gaps = run_once(desktop, clock, command, measure)
            if i == 0:
                continue  # warms the file cache
            first.append(latency)
            burst_first.append(later)
            spans.append(span)
            gaps.extend(run_gaps)
            print(f"run {i:2d}  first {latency:6.2f} ms   burst of {args.burst}: first {later:6.2f} ms, "
                  f"last {span:7.1f} ms", flush=True)
    finally:
        desktop.close()
        clock.shutdown()

    print()
    print(f"first notification over {len(first)} starts: median {statistics.median(first):.2f} ms   "
          f"p95 {percentile(first, 0.95):.2f} ms   max {max(first):.2f} ms   (goal: p95 at most 2.5 ms)")
    print(f"a later notification (the burst's first): median {statistics.median(burst_first):.2f} ms   "
          f"p95 {percentile(burst_first, 0.95):.2f} ms")
    print(f"burst of {args.burst}: median {statistics.median(spans):.0f} ms from the calls to the last Notify; "
          f"gaps between Notify calls median {statistics.median(gaps):.1f} ms, p95 {percentile(gaps, 0.95):.1f} ms, "
          f"max {max(gaps):.1f} ms")
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump({"first_ms": first, "later_ms": burst_first, "burst_span_ms": spans}, f)


if __name__ == "__main__":
    main()
