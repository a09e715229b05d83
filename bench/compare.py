#!/usr/bin/env python3
"""Side-by-side timings of Kestrova and the tools a user would pick instead.

    bench/compare.py [--build DIR] [--size 1G] [--runs 5] [--file LOG] [--seed S] [--cases a,b]

Generates a default-field IIS log with kestrova-loggen (unless --file is given), warms the page
cache, then alternates each Kestrova measurement with its counterpart, --runs times, and prints
medians and ratios as a Markdown table. Kestrova's figure is the time inside the process that the
benchmark reports (the load, or the search from its click to its return); the other tool's is its
wall time.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time


def wall(cmd, shell=False):
    # Output goes to a pipe, not /dev/null: GNU grep stops at the first match when it sees that
    # its output is /dev/null.
    start = time.perf_counter()
    # grep exits 1 when nothing matched, which is an answer, not a failure.
    done = subprocess.run(cmd, shell=shell, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if done.returncode > 1:
        raise subprocess.CalledProcessError(done.returncode, cmd)
    return time.perf_counter() - start


def bench(build, args):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    out = subprocess.run([os.path.join(build, "bench", "kestrova-bench")] + args, env=env, check=True,
                         capture_output=True, text=True).stdout
    return dict(re.findall(r"(\w+)=([^\s]+)", out))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    parser.add_argument("--size", default="1G")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--file")
    parser.add_argument("--seed", default="11")
    parser.add_argument("--cases", help="comma-separated prefixes of the case names to run")
    opts = parser.parse_args()
    log = opts.file or f"/tmp/kestrova-bench-{opts.size}.log"
    if not os.path.exists(log):
        subprocess.run([os.path.join(opts.build, "tools", "kestrova-loggen"), "--size", opts.size, "--seed", opts.seed,
                        "-o", log], check=True)
    size_mib = os.path.getsize(log) / 2**20
    wall(["cat", log], shell=False)  # warm the page cache

    def grep(keyword):
        return (["grep", "-c", "-i", "-F", keyword, log], f"grep -c -i -F '{keyword}'")

    cases = [
        ("load", ["load", log], ["wc", "-l", log], "wc -l"),
        ("search zzqqxxnotthere", ["search", "zzqqxxnotthere", log], *grep("zzqqxxnotthere")),
        ("search '0 0 0 0 0'", ["search", "0 0 0 0 0", log], *grep("0 0 0 0 0")),
        ("search baiduspider", ["search", "baiduspider", log], *grep("baiduspider")),
        ("search mozilla", ["search", "mozilla", log], *grep("mozilla")),
        ("crawler 百度搜索", ["crawler", "百度搜索", log],
         f"mawk '$10 ~ /[Bb][Aa][Ii][Dd][Uu][Ss][Pp][Ii][Dd][Ee][Rr]/' {log} | wc -l",
         "mawk '$10 ~ /[Bb][Aa]...[Rr]/' | wc -l"),
        ("show all", ["showall", log], ["wc", "-l", log], "wc -l"),
        # A page of rows of the log, then the load of a second log (here the same file again):
        # the peak shows whether both texts were ever held at once.
        ("page, then load again", ["reload", log, log], ["wc", "-l", log], "wc -l"),
    ]
    if opts.cases:
        wanted = opts.cases.split(",")
        cases = [case for case in cases if any(case[0].startswith(w) for w in wanted)]
    print(f"file: {log} ({size_mib:.0f} MiB), runs: {opts.runs}, median of each\n")
    print("| Kestrova | seconds | peak RSS MiB | RSS / file | max gap ms | rows or lines | other tool | seconds | ratio |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name, ours, theirs, label in cases:
        ours_s, theirs_s, rss, gaps, count = [], [], [], [], "-"
        for _ in range(opts.runs):
            figures = bench(opts.build, ours)
            ours_s.append(float(figures["seconds"]))
            rss.append(float(figures["peak_rss_mib"]))
            gaps.append(float(figures.get("max_gap_ms", "nan")))
            count = figures.get("matches", figures.get("lines", "-"))
            theirs_s.append(wall(theirs, shell=isinstance(theirs, str)))
        o, t = statistics.median(ours_s), statistics.median(theirs_s)
        r = statistics.median(rss)
        g = statistics.median(gaps)
        gap = "-" if g != g else f"{g:.0f}"
        print(f"| {name} | {o:.3f} | {r:.0f} | {r / size_mib:.2f} | {gap} | {count} | {label} | {t:.3f} | {o / t:.2f} |")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
