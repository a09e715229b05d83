#!/usr/bin/env python3
"""Side-by-side wall times of `kestrova-cli urls` on a log, on the crawl history of that log, and
the pipeline a user would run instead to find the listed pages Baidu never fetched.

    bench/insight_urls.py [--build DIR] [--size 1G] [--seed 11] [--runs 3] [--listed 5000] [--keep]

Generates a default-field IIS 10 log with
    kestrova-loggen --size SIZE --seed SEED -o LOG
imports it into a new store (kestrova-cli import --store STORE LOG, timed once), writes a list
file of the first LISTED distinct cs-uri-stem values of the log in byte order and as many that no
record holds, reads the log once to warm the page cache, then runs, in turn and --runs times
each, under /usr/bin/time (peak RSS):
    kestrova-cli urls --url-list LIST --engine baidu --json LOG
    kestrova-cli urls --url-list LIST --engine baidu --json --store STORE
    LC_ALL=C grep -i -F Baiduspider LOG | mawk '{print $5}' | LC_ALL=C sort -u > FETCHED;
        LC_ALL=C comm -23 LIST FETCHED
and prints the median wall time of each with its ratio to the pipeline, as a Markdown table,
and the never-fetched count of each (the pipeline matches bytes only: no decoding, no default
document, no query). The files are deleted unless --keep is given.
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import time


def timed(cmd):
    """Wall seconds, peak RSS (KiB) and stdout of `cmd` (a shell line)."""
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-v", "sh", "-c", cmd], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit("failed: %s\n%s" % (cmd, done.stderr))
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))
    return seconds, rss, done.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    parser.add_argument("--size", default="1G")
    parser.add_argument("--seed", default="11")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--listed", type=int, default=5000)
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()

    cli = os.path.abspath(os.path.join(args.build, "src", "cli", "kestrova-cli"))
    loggen = os.path.abspath(os.path.join(args.build, "tools", "kestrova-loggen"))
    work = tempfile.mkdtemp(prefix="kestrova-urls-")
    log = os.path.join(work, "u_ex261201.log")
    store = os.path.join(work, "history.sqlite3")
    listed = os.path.join(work, "list.txt")
    fetched = os.path.join(work, "fetched.txt")
    try:
        subprocess.run([loggen, "--size", args.size, "--seed", args.seed, "-o", log], check=True,
                       stdout=subprocess.DEVNULL)
        seconds, rss, _ = timed("%s import --store %s %s" % (cli, store, log))
        print("import: %.2f s, peak RSS %.0f MiB, store %.1f MB" %
              (seconds, rss / 1024.0, os.path.getsize(store) / 1e6))
        stems = subprocess.run("LC_ALL=C mawk '!/^#/ {print $5}' %s | LC_ALL=C sort -u | head -n %d"
                               % (log, args.listed), shell=True, check=True,
                               stdout=subprocess.PIPE, text=True).stdout.split()
        made_up = ["/never-linked/%d.html" % i for i in range(args.listed)]
        with open(listed, "w") as out:
            out.write("\n".join(sorted(stems + made_up)) + "\n")
        subprocess.run(["cat", log], check=True, stdout=subprocess.DEVNULL)  # warm the cache

        commands = [
            ("`kestrova-cli urls --url-list LIST --engine baidu --json LOG`",
             "%s urls --url-list %s --engine baidu --json %s" % (cli, listed, log),
             lambda out: len(json.loads(out)["never_fetched"])),
            ("`kestrova-cli urls --url-list LIST --engine baidu --json --store STORE`",
             "%s urls --url-list %s --engine baidu --json --store %s" % (cli, listed, store),
             lambda out: len(json.loads(out)["never_fetched"])),
            ("`grep -i -F Baiduspider LOG \\| mawk '{print $5}' \\| sort -u`, `comm -23 LIST -`",
             "LC_ALL=C grep -i -F Baiduspider %s | LC_ALL=C mawk '{print $5}' | LC_ALL=C sort -u > %s"
             " && LC_ALL=C comm -23 %s %s" % (log, fetched, listed, fetched),
             lambda out: len(out.split())),
        ]
        results = []
        for label, cmd, count in commands:
            runs = [timed(cmd) for _ in range(args.runs)]
            median = statistics.median(run[0] for run in runs)
            results.append((label, median, max(run[1] for run in runs), count(runs[0][2])))
        base = results[-1][1]
        print("\n%d listed URLs (%d of the log's stems, %d made up), log of %s\n" %
              (len(stems) + len(made_up), len(stems), len(made_up), args.size))
        print("| command | seconds | vs the pipeline | peak RSS | never fetched |")
        print("|---|---|---|---|---|")
        for label, median, rss, never in results:
            print("| %s | %.2f | %.2f | %.0f MiB | %d |" % (label, median, median / base,
                                                          rss / 1024.0, never))
    finally:
        if args.keep:
            print("kept", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
