#!/usr/bin/python3
"""Start-up time and memory of the program against a minimal GTK 3 + WebKitGTK window.

For each run: the time from starting the process to the first page's load event (the page
reports it to the bench's own service, which notes the arrival), and the proportional set size
(PSS) of the process and all its descendants (the web view's helper processes) 2 s after that.
The program (quillane-bench, built for this service), the reference and Chromium's app mode
(Debian's chromium, when installed; time only) take turns in each run, in an order that changes
from run to run; each starts on a fresh profile. Medians and ratios are printed at the end.
Goals: memory at most 1.00 and time at most 1.00 against the reference, time at most 0.90
against Chromium (on a busy machine all move by several per cent from run to run;
bench/memory-study.md has the figures and the engine settings studied).

With --idle-runs N, then N rounds of the memory after --idle seconds (600) without input: the
program and the reference are started one after the other, left side by side, and measured at
the same moment.

    dbus-run-session --config-file=tests/e2e/session.conf -- \\
        /usr/bin/python3 bench/startup/bench_startup.py --bin-dir build/bench/bin [--runs 7] [--json OUT]
"""

import argparse
import http.server
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from harness import Desktop, stop_process  # noqa: E402
import loopback  # noqa: E402

PAGE = b"""<!doctype html><html><head><meta charset="utf-8"><title>bench</title></head>
<body><h1>Quillane</h1><p>Start-up benchmark page.</p>
<script>addEventListener('load', () => { fetch('/loaded', {method: 'POST'}); });</script>
</body></html>"""


class LoadClock(http.server.ThreadingHTTPServer):
    """Serves one page at every address and notes the first POST (the page's load event)."""

    daemon_threads = True

    def __init__(self, port, page=PAGE):
        self.loaded = threading.Event()
        self.loaded_at = None

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(page)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(page)

            def do_POST(self):
                server = self.server
                if server.loaded_at is None:
                    server.loaded_at = time.monotonic()
                    server.loaded.set()
                self.send_response(204)
                self.send_header("Content-Length", "0")
                self.end_headers()

        loopback.listen("the benchmark's page", lambda: super(LoadClock, self).__init__(("127.0.0.1", port), Handler),
                        "127.0.0.1", port)

    def handle_error(self, request, client_address):
        pass

    def arm(self):
        self.loaded.clear()
        self.loaded_at = None


def start_clock(port, page=PAGE):
    """The LoadClock on the benchmark's port, serving; refuses a port the kernel may hand out."""
    loopback.check_ports("The benchmark's page", [port], "QUILLANE_BENCH_PORT")
    clock = LoadClock(port, page)
    threading.Thread(target=clock.serve_forever, daemon=True).start()
    return clock


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup", encoding="utf-8") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total


def one_run(desktop, clock, command, settle):
    def measure(process, started):
        elapsed = clock.loaded_at - started
        time.sleep(settle)
        return elapsed, pss_kib(descendants(process.pid))

    return run_once(desktop, clock, command, measure)


def run_once(desktop, clock, command, measure):
    """Starts command on a fresh profile, waits for its page's load event, gives measure(process,
    started) its turn and ends the command with all its helpers."""
    profile = tempfile.mkdtemp(prefix="quillane-bench-", dir=desktop.root)
    env = dict(desktop.env)
    for name in ("XDG_DATA_HOME", "XDG_CACHE_HOME"):
        env[name] = os.path.join(profile, name.lower())
    command = [arg.replace("{profile}", profile) for arg in command]
    clock.arm()
    started = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               stdin=subprocess.DEVNULL, start_new_session=True)
    family = [process.pid]
    try:
        if not clock.loaded.wait(60):
            raise RuntimeError(f"{command[0]} never reported its page's load event")
        family = descendants(process.pid)
        return measure(process, started)
    finally:
        family = set(family) | set(descendants(process.pid))
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        stop_process(process)
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        # Helpers still exiting would share pages with the next run and lower its PSS.
        deadline = time.monotonic() + 10
        while any(os.path.exists(f"/proc/{pid}") for pid in family) and time.monotonic() < deadline:
            time.sleep(0.05)
        shutil.rmtree(profile, ignore_errors=True)


def bench_arguments(doc, runs):
    """The options the desktop benchmarks share: where the programs are, the page's port, runs."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--bin-dir", default=os.path.join(HERE, "..", "..", "build", "bench", "bin"))
    parser.add_argument("--port", type=int, default=27830, help="the build's QUILLANE_BENCH_PORT")
    parser.add_argument("--runs", type=int, default=runs)
    return parser


def chromium_command(address):
    """Chromium's app mode on a fresh profile, or None when Debian's chromium is not installed."""
    chromium = shutil.which("chromium")
    if chromium is None:
        return None
    # As root (the benchmark's own desktop), Chromium runs only without its sandbox.
    return [chromium, f"--app={address}", "--user-data-dir={profile}", "--no-first-run", "--no-default-browser-check",
            "--disable-background-networking", "--disable-component-update", "--password-store=basic",
            "--no-sandbox"]


def idle_round(desktop, clock, first, second, idle):
    """Starts first, then second, leaves both idle for idle seconds and gives their PSS."""
    def with_first(first_process, _started):
        def with_second(second_process, _started):
            time.sleep(idle)
            return pss_kib(descendants(first_process.pid)), pss_kib(descendants(second_process.pid))
        return run_once(desktop, clock, second, with_second)
    return run_once(desktop, clock, first, with_first)


def main():
    parser = bench_arguments(__doc__, 7)
    parser.add_argument("--settle", type=float, default=2.0)
    parser.add_argument("--idle", type=float, default=600.0, help="seconds without input before the idle memory")
    parser.add_argument("--idle-runs", type=int, default=0)
    parser.add_argument("--json", help="where to write every run's figures")
    args = parser.parse_args()

    address = f"http://127.0.0.1:{args.port}/?qx_client=desktop"
    subjects = {
        "program": [os.path.join(args.bin_dir, "quillane-bench")],
        "reference": [os.path.join(args.bin_dir, "quillane-bench-reference"), address],
    }
    chromium = chromium_command(address)
    if chromium:
        subjects["chromium"] = chromium
    else:
        print("chromium is not installed: no comparison with Chromium's app mode")
    clock = start_clock(args.port)
    desktop = Desktop()
    results = {name: {"time": [], "pss": []} for name in subjects}
    idle = {"program": [], "reference": []}
    try:
        # One unmeasured run of each warms the file cache.
        for name, command in subjects.items():
            one_run(desktop, clock, command, 0.2)
        names = list(subjects)
        for i in range(args.runs):
            # Each subject first, last and in between as often as the runs allow.
            order = names[i % len(names):] + names[:i % len(names)]
            if i % 2:
                order.reverse()
            for name in order:
                elapsed, memory = one_run(desktop, clock, subjects[name], args.settle)
                results[name]["time"].append(elapsed)
                results[name]["pss"].append(memory)
                print(f"run {i + 1} {name:9s} load {elapsed * 1000:7.1f} ms   PSS {memory / 1024:7.1f} MiB", flush=True)
        for i in range(args.idle_runs):
            pair = ["program", "reference"] if i % 2 == 0 else ["reference", "program"]
            first, second = idle_round(desktop, clock, subjects[pair[0]], subjects[pair[1]], args.idle)
            idle[pair[0]].append(first)
            idle[pair[1]].append(second)
            print(f"idle {i + 1} after {args.idle:.0f} s   program PSS {idle['program'][-1] / 1024:7.1f} MiB   "
                  f"reference PSS {idle['reference'][-1] / 1024:7.1f} MiB", flush=True)
    finally:
        desktop.close()
        clock.shutdown()

    median = {name: {k: statistics.median(v) for k, v in r.items()} for name, r in results.items()}
    print()
    print(f"medians over {args.runs} runs each")
    for name in subjects:
        print(f"  {name:9s} load {median[name]['time'] * 1000:7.1f} ms   PSS {median[name]['pss'] / 1024:7.1f} MiB")
    time_ratio = median["program"]["time"] / median["reference"]["time"]
    pss_ratio = median["program"]["pss"] / median["reference"]["pss"]
    print(f"ratios program/reference: time {time_ratio:.3f}   memory {pss_ratio:.3f}   (goals: at most 1.00)")
    if "chromium" in subjects:
        print(f"ratio program/chromium: time {median['program']['time'] / median['chromium']['time']:.3f}   "
              "(goal: at most 0.90)")
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump({"runs": results, "idle": idle, "idle_seconds": args.idle}, f)


if __name__ == "__main__":
    main()
