#!/usr/bin/python3
"""URL parsing against a reference: url_bench and Node.js's own parser (bench/url_reference.js)
on the same inputs, alternating, one round each at a time; per round the ratio of the program's
nanoseconds per URL to the reference's. Goals: at most 1.0 on the application address and the
end-to-end suite's addresses, at most 0.95 on the conformance inputs.

    /usr/bin/python3 bench/url_compare.py --url-bench build/bench/bench/url_bench [--rounds 9] [--json OUT]
"""

import argparse
import json
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")
# url_bench's benchmark for each figure of the reference.
FIGURES = {
    "app_address": "parse_app_address",
    "conformance": "parse_conformance_inputs",
    "e2e_addresses": "parse_e2e_addresses",
}


def program_round(url_bench):
    out = subprocess.run([url_bench, "--benchmark_format=json", "--benchmark_min_time=0.3",
                          "--benchmark_filter=" + "|".join(FIGURES.values())],
                         check=True, capture_output=True, text=True).stdout
    by_name = {b["name"]: b["ns_per_url"] for b in json.loads(out)["benchmarks"]}
    return {figure: by_name[name] for figure, name in FIGURES.items()}


def reference_round():
    out = subprocess.run(["node", os.path.join(HERE, "url_reference.js"), ROOT],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--url-bench", required=True)
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--json", help="where to write every round's figures")
    args = parser.parse_args()

    rounds = []
    for i in range(args.rounds):
        # Alternate which goes first, so that a change of load in between falls on both.
        if i % 2 == 0:
            program, reference = program_round(args.url_bench), reference_round()
        else:
            reference, program = reference_round(), program_round(args.url_bench)
        rounds.append({"program": program, "reference": reference})
        print(f"round {i + 1}  " + "   ".join(
            f"{figure} {program[figure]:6.1f} / {reference[figure]:6.1f} ns" for figure in FIGURES), flush=True)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump({"rounds": rounds}, f)


if __name__ == "__main__":
    main()
