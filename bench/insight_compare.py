#!/usr/bin/env python3
"""Side-by-side wall times of `kestrova-cli summary` and the one-liners a user would run instead.

    bench/insight_compare.py [--build DIR] [--size 1G] [--seed 11] [--runs 3] [--file LOG] [--keep]

Generates a default-field IIS 10 log with
    kestrova-loggen --size SIZE --seed SEED -o LOG
(unless --file is given), reads it once to warm the page cache, then runs, in turn and --runs
times each:
    kestrova-cli summary --json LOG
    LC_ALL=C grep -c -i -F -e Baiduspider -e Googlebot -e Sogou+web+spider -e bingbot -e 360Spider LOG
    mawk: per-engine count of the lines holding each token (first token of the table wins)
and prints the median and best wall time of each with its ratio to grep, as a Markdown table,
plus the crawler lines each one counted. The generated log is deleted unless --keep is given.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

TOKENS = ["Baiduspider", "Googlebot", "Sogou+web+spider", "bingbot", "360Spider"]

MAWK_PROGRAM = (
    "{ l = tolower($0); "
    + " else ".join(
        'if (index(l, "%s")) n[%d]++;' % (token.lower(), i) for i, token in enumerate(TOKENS)
    )
    + " } END { for (i = 0; i < %d; i++) printf \"%%d \", n[i]; print \"\" }" % len(TOKENS)
)


def timed(cmd, env=None):
    # Output goes to a pipe, not /dev/null: GNU grep stops at the first match when it sees that
    # its output is /dev/null.
    start = time.perf_counter()
    out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env).stdout
    return time.perf_counter() - start, out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    parser.add_argument("--size", default="1G")
    parser.add_argument("--seed", default="11")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--file")
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()

    cli = os.path.join(args.build, "src", "cli", "kestrova-cli")
    loggen = os.path.join(args.build, "tools", "kestrova-loggen")
    generated = None
    log = args.file
    if not log:
        generated = tempfile.NamedTemporaryFile(prefix="kestrova-insight-", suffix=".log", delete=False).name
        log = generated
        gen = [loggen, "--size", args.size, "--seed", args.seed, "-o", log]
        print("generating:", " ".join(gen), file=sys.stderr)
        subprocess.run(gen, check=True)
    try:
        with open(log, "rb") as f:  # warm the page cache
            while f.read(1 << 24):
                pass
        c_env = dict(os.environ, LC_ALL="C")
        commands = [
            ("kestrova-cli summary --json", [cli, "summary", "--json", log], None),
            ("grep -c -i -F (5 tokens)", ["grep", "-c", "-i", "-F"] + sum((["-e", t] for t in TOKENS), []) + [log], c_env),
            ("mawk per-engine count", ["mawk", MAWK_PROGRAM, log], c_env),
        ]
        times = {name: [] for name, _, _ in commands}
        counted = {}
        for _ in range(args.runs):
            for name, cmd, env in commands:
                seconds, out = timed(cmd, env)
                times[name].append(seconds)
                text = out.decode()
                if name.startswith("kestrova"):
                    summary = json.loads(text)
                    counted[name] = "%d (lines %d)" % (sum(e["hits"] for e in summary["engines"]), summary["lines"])
                elif name.startswith("mawk"):
                    counted[name] = str(sum(int(v) for v in text.split()))
                else:
                    counted[name] = text.strip()
        size = os.path.getsize(log)
        grep_median = statistics.median(times[commands[1][0]])
        print("Log: %s, %.2f GiB; median and best of %d runs, warm page cache\n" % (log, size / 2**30, args.runs))
        print("| command | median s | best s | vs grep | crawler lines |")
        print("|---|---:|---:|---:|---:|")
        for name, _, _ in commands:
            median = statistics.median(times[name])
            print("| %s | %.2f | %.2f | %.2f× | %s |" % (name, median, min(times[name]), median / grep_median, counted[name]))
    finally:
        if generated and not args.keep:
            os.unlink(generated)


if __name__ == "__main__":
    main()
