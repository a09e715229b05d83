#!/usr/bin/env python3
"""Wall time and peak memory of `kestrova-cli summary` over compressed logs, beside the unpacking
alone that a user would otherwise run first.

    bench/insight_archives.py [--build DIR] [--size 1G] [--seed 11] [--days 30] [--day-size 34M]
                              [--runs 5] [--dir DIR] [--keep]

Makes, in DIR (a fresh temporary folder by default):
    one log:   kestrova-loggen --size SIZE --seed SEED -o a.log
               gzip -6 -> a.log.gz;  zip -6 -> one.zip (that log its single member)
    a month:   kestrova-loggen --size DAY_SIZE --seed SEED+d -o W3SVC1/u_ex2612DD.log, d = 1..DAYS
               zip -6 -r month.zip W3SVC1;  gzip -6 each day -> u_ex2612DD.log.gz
then runs, alternated, --runs times each pair:
    zcat GZ... > /dev/null          against   kestrova-cli summary --json GZ...
    unzip -p ZIP > /dev/null        against   kestrova-cli summary --json ZIP
and, for the first week of the month (days 1 to 7; u_ex261202 to u_ex261205 may also be the
names of weeks 2 to 5, which a later week would open too):
    zcat THE 7 GZ > /dev/null       against   kestrova-cli summary --json --from --to ALL 30 GZ
    unzip -p ZIP THE 7 > /dev/null  against   kestrova-cli summary --json --from --to ZIP
(the summary must leave the other 23 unopened: checked in its "not_opened")
under /usr/bin/time (peak RSS), and prints the median wall time of each, the ratio, and the
peak RSS as a Markdown table. The files are deleted unless --keep is given. The files are
compressed in parallel (--jobs); the runs are one at a time.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import time


def timed(cmd):
    """Wall seconds and peak RSS (KiB) of `cmd` (a shell line, output to /dev/null)."""
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-v", "sh", "-c", cmd + " > /dev/null"],
                          stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit("failed: %s\n%s" % (cmd, done.stderr))
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))
    return seconds, rss


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    parser.add_argument("--size", default="1G")
    parser.add_argument("--seed", type=int, default=11)
    parser.add_argument("--days", type=int, default=30)
    parser.add_argument("--day-size", default="34M")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", help="run only the inputs whose label holds this text")
    parser.add_argument("--dir")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    args = parser.parse_args()

    cli = os.path.abspath(os.path.join(args.build, "src", "cli", "kestrova-cli"))
    loggen = os.path.abspath(os.path.join(args.build, "tools", "kestrova-loggen"))
    work = args.dir or tempfile.mkdtemp(prefix="kestrova-archives-")
    os.makedirs(work, exist_ok=True)
    os.chdir(work)

    def sh(cmd):
        subprocess.run(cmd, shell=True, check=True)

    if not os.path.exists("a.log.gz"):
        sh("%s --size %s --seed %d -o a.log" % (loggen, args.size, args.seed))
        sh("(gzip -6 -k a.log & zip -q -6 one.zip a.log & wait) && rm a.log")
    days = ["u_ex2612%02d.log" % d for d in range(1, args.days + 1)]
    if args.days and not os.path.exists("month.zip"):
        os.makedirs("W3SVC1", exist_ok=True)
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            list(pool.map(sh, ["%s --size %s --seed %d -o W3SVC1/%s" % (loggen, args.day_size, args.seed + d, name)
                               for d, name in enumerate(days, 1)]))
            list(pool.map(sh, ["zip -q -6 -r month.zip W3SVC1"] +
                          ["gzip -6 -c W3SVC1/%s > %s.gz" % (name, name) for name in days]))
        shutil.rmtree("W3SVC1")

    gzs = " ".join(name + ".gz" for name in days)
    pairs = [
        ("1 GiB log, one .gz", "zcat a.log.gz", "%s summary --json a.log.gz" % cli),
        ("1 GiB log, one .zip", "unzip -p one.zip", "%s summary --json one.zip" % cli),
    ]
    if args.days:
        pairs += [
            ("%d days, %d .gz" % (args.days, args.days), "zcat " + gzs, "%s summary --json %s" % (cli, gzs)),
            ("%d days, one .zip" % args.days, "unzip -p month.zip", "%s summary --json month.zip" % cli),
        ]
    week = days[0:7]
    if len(week) == 7:
        wanted = "--from 2026-12-01 --to 2026-12-07"
        pairs += [
            ("7 of %d days by %s, %d .gz" % (args.days, wanted, args.days), "zcat " + " ".join(n + ".gz" for n in week),
             "%s summary --json %s %s" % (cli, wanted, gzs)),
            ("7 of %d days by %s, one .zip" % (args.days, wanted),
             "unzip -p month.zip " + " ".join("W3SVC1/" + n for n in week),
             "%s summary --json %s month.zip" % (cli, wanted)),
        ]
        for ours in (pairs[-2][2], pairs[-1][2]):
            summary = json.loads(subprocess.run(ours, shell=True, check=True, stdout=subprocess.PIPE).stdout)
            if len(summary["not_opened"]) != args.days - 7:
                raise SystemExit("%s opened %d files" % (ours, args.days - len(summary["not_opened"])))
    print("| input | packed | reference | median s | kestrova-cli median s | ratio | peak RSS MiB |")
    print("|---|---|---|---|---|---|---|")
    for label, reference, ours in pairs:
        if args.only and args.only not in label:
            continue
        files = reference.split()[1:] if reference.startswith("zcat") else [reference.split()[2]]
        packed = sum(os.path.getsize(f) for f in files) / 2**20
        ref_times, our_times, rss = [], [], []
        for _ in range(args.runs):  # alternated
            ref_times.append(timed(reference)[0])
            seconds, kib = timed(ours)
            our_times.append(seconds)
            rss.append(kib)
        ref, our = statistics.median(ref_times), statistics.median(our_times)
        print("| %s | %.0f MiB | `%s` | %.2f | %.2f | %.2f | %.0f |" % (
            label, packed, reference.split()[0] + " -p" * reference.startswith("unzip") + " ... > /dev/null",
            ref, our, our / ref, max(rss) / 1024), flush=True)
    if not args.keep and not args.dir:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
