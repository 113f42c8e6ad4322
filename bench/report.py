#!/usr/bin/python3
"""The benchmarks' table: each figure of the run beside its reference, the median of the
per-round ratios (program / reference, measured in the same round), their spread (lowest and
highest round) and the goal. Reads what url_compare.py, bench_startup.py and
bench_notifications.py wrote with --json, and the Windows program's size.

    /usr/bin/python3 bench/report.py RESULTS_DIR [--exe build/windows/bin/quillane.exe]
"""

import argparse
import json
import os
import statistics
import sys


def load(folder, name):
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def percentile(values, fraction):
    ordered = sorted(values)
    position = (len(ordered) - 1) * fraction
    low = int(position)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (position - low)


class Table:
    def __init__(self):
        self.rows = []

    def ratio_row(self, figure, unit, scale, programs, references, reference_name, goal, rounds):
        """programs and references: one value per round, paired."""
        ratios = [p / r for p, r in zip(programs, references)]
        if not ratios:
            self.rows.append((figure, "not measured", "", "", "", f"≤ {goal:.2f}", ""))
            return
        median = statistics.median(ratios)
        self.rows.append((figure,
                          f"{statistics.median(programs) * scale:.1f} {unit}",
                          f"{reference_name} {statistics.median(references) * scale:.1f}",
                          f"{median:.3f}",
                          f"{min(ratios):.3f}–{max(ratios):.3f} ({rounds} rounds)",
                          f"≤ {goal:.2f}",
                          "yes" if median <= goal else "NO"))

    def plain_row(self, figure, value, spread, goal, met):
        self.rows.append((figure, value, "—", "—", spread, goal, "yes" if met else "NO"))

    def print(self):
        header = ("figure", "program", "reference", "ratio", "spread of the ratio", "goal", "met")
        widths = [max(len(str(row[i])) for row in self.rows + [header]) for i in range(len(header))]
        for row in [header, tuple("-" * w for w in widths)] + self.rows:
            print("| " + " | ".join(str(cell).ljust(w) for cell, w in zip(row, widths)) + " |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results")
    parser.add_argument("--exe")
    args = parser.parse_args()
    table = Table()

    startup = load(args.results, "startup.json")
    if startup:
        runs = startup["runs"]
        count = len(runs["program"]["pss"])
        table.ratio_row("PSS of all processes 2 s after the first load", "MiB", 1 / 1024, runs["program"]["pss"],
                        runs["reference"]["pss"], "bare window", 1.00, count)
        idle = startup["idle"]
        table.ratio_row(f"PSS after {startup['idle_seconds'] / 60:g} minutes idle", "MiB", 1 / 1024, idle["program"],
                        idle["reference"], "bare window", 1.00, len(idle["program"]))
        table.ratio_row("start → load event", "ms", 1000, runs["program"]["time"], runs["reference"]["time"],
                        "bare window", 1.00, count)
        if "chromium" in runs:
            table.ratio_row("start → load event", "ms", 1000, runs["program"]["time"], runs["chromium"]["time"],
                            "Chromium's app mode", 0.90, count)

    url = load(args.results, "url.json")
    if url:
        rounds = url["rounds"]
        for key, figure, goal in (("app_address", "URL parse, the application address", 1.00),
                                  ("e2e_addresses", "URL parse, the end-to-end suite's addresses", 1.00),
                                  ("conformance", "URL parse, conformance inputs", 0.95)):
            table.ratio_row(figure, "ns", 1, [r["program"][key] for r in rounds],
                            [r["reference"][key] for r in rounds], "Node.js (ada)", goal, len(rounds))

    notifications = load(args.results, "notifications.json")
    if notifications and notifications["first_ms"]:
        first = notifications["first_ms"]
        p95 = percentile(first, 0.95)
        table.plain_row("first notification page → D-Bus, p95", f"{p95:.2f} ms",
                        f"median {statistics.median(first):.2f}, max {max(first):.2f} ({len(first)} starts)",
                        "≤ 2.5 ms", p95 <= 2.5)

    if args.exe and os.path.exists(args.exe):
        size = os.path.getsize(args.exe)
        table.plain_row("quillane.exe, stripped", f"{size:,} B", "—", f"≤ {512 * 1024:,} B", size <= 512 * 1024)

    if not table.rows:
        sys.exit(f"no results in {args.results}")
    table.print()
    print("Ratios are the median over rounds of program / reference measured in the same round; the machine's "
          "load moves every figure (see the load printed before and after).")


if __name__ == "__main__":
    main()
