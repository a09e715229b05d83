#!/usr/bin/env python3
"""The crawl history against the logs it came from, side by side in one run.

    bench/store_scale.py [--build DIR] [--dir DIR] [--runs 3] [--visits 100000000]
                         [--log-days 31] [--keep] [--skip-import] [--skip-scale]
                         [--backends sqlite,clickhouse]

1. Import: kestrova-loggen --size 1G --seed 11 -o k1g.log, then alternated --runs times:
   `kestrova-cli summary --json k1g.log` and `kestrova-cli import --store fresh.sqlite3 k1g.log`
   (a new store each run); the medians and their ratio.
2. Scale: kestrova-store-scale --visits VISITS --days 365 (2026, one source a day, written
   through the store's own writer) and the same visits of the first LOG_DAYS days as IIS logs
   (a crawler line among five browser lines). Then, each beside the same question over the logs:
     - a month: `summary --json --store S --from 2026-01-01 --to 2026-01-31` (also at --tz +08:00)
       against `summary --json --from ... --to ...` of the 31 daily logs, and the JSON compared;
     - the year's hits per day: `summary --json --store S` (its by_day) and the dedicated
       `sqlite3 S "SELECT date(time,'unixepoch'), engine, count(*) FROM visits GROUP BY 1, 2"`
       and `... SELECT time / 86400, count(*) FROM visits GROUP BY 1` (the time index alone),
       against the month of logs times 365/31 (a year of logs would be ~67 GB: extrapolated);
     - bytes per visit: the store file (indexes included) / visits, the logs / their visits.
3. With --backends sqlite,clickhouse instead of 2: the same visits (the same generator, seed and
   --visits, no logs) written into a SQLite store and into a ClickHouse store (Debian's
   clickhouse-server on 127.0.0.1, started as bench/store_backends.py starts it, its data in
   DIR), and on each, side by side:
     - the write: `kestrova-store-scale --store S --visits VISITS --days 365`;
     - a month: `summary --json --store S --from 2026-01-01 --to 2026-01-31` (the JSONs compared);
     - a year's summary: `summary --json --store S` (its by_day: hits per day and engine; compared);
     - a year's hits per day, a direct GROUP BY: `sqlite3 S 'SELECT time / 86400, count(*) FROM
       visits GROUP BY 1'` and ClickHouse's `SELECT intDiv(time, 86400), count() FROM visits FINAL
       GROUP BY 1` (FINAL folds duplicates, as the store's questions do), and the same without
       FINAL (a store that holds no duplicates, as this one); the counts compared;
     - bytes per visit: the SQLite file, ClickHouse's sum(bytes_on_disk) of the database's active
       parts in system.parts.
The files are deleted unless --keep is given.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from store_backends import comparable, start_clickhouse  # noqa: E402


def timed(cmd):
    start = time.perf_counter()
    done = subprocess.run(["sh", "-c", cmd], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit("failed: %s\n%s" % (cmd, done.stderr))
    return seconds, done.stdout


def clickhouse(port, query):
    start = time.perf_counter()
    out = urllib.request.urlopen("http://127.0.0.1:%d/?database=bench" % port,
                                 data=query.encode()).read().decode()
    return time.perf_counter() - start, out


def backends(args, cli, scale, rows):
    """Step 3 of the docstring above: the same visits in each backend; rows of (question, SQLite, ClickHouse, ratio)."""
    names = args.backends.split(",")
    if sorted(names) != ["clickhouse", "sqlite"]:
        raise SystemExit("--backends takes sqlite,clickhouse")
    os.makedirs("clickhouse")
    server, port = start_clickhouse(os.path.abspath("clickhouse"))
    try:
        stores = {"sqlite": "h.sqlite3", "clickhouse": "clickhouse://default@127.0.0.1:%d/bench" % port}
        results = {}  # question -> {backend: ([seconds of each run], last output)}

        def run(question, backend, cmd):
            seconds, out = timed(cmd)
            times = results.setdefault(question, {}).get(backend, ([], ""))[0]
            results[question][backend] = (times + [seconds], out)

        for b in names:
            run("write", b, "%s --store %s --visits %d --days 365 --seed 1" % (scale, stores[b],
                                                                              args.visits))
        month = "--from 2026-01-01 --to 2026-01-31"
        for _ in range(args.runs):
            for b in names:
                run("month", b, "%s summary --json %s --store %s" % (cli, month, stores[b]))
        for b in names:
            run("year", b, "%s summary --json --store %s" % (cli, stores[b]))
        run("per day", "sqlite", "sqlite3 h.sqlite3 'SELECT time / 86400, count(*) FROM visits "
                                 "GROUP BY 1 ORDER BY 1'")
        seconds, out = clickhouse(port, "SELECT intDiv(time, 86400) AS day, count() FROM visits "
                                        "FINAL GROUP BY day ORDER BY day FORMAT CSV")
        results["per day"]["clickhouse"] = ([seconds], out)
        seconds, out = clickhouse(port, "SELECT intDiv(time, 86400) AS day, count() FROM visits "
                                        "GROUP BY day ORDER BY day FORMAT CSV")
        results["per day, no FINAL"] = {"sqlite": results["per day"]["sqlite"],
                                        "clickhouse": ([seconds], out)}
        _, count = timed("sqlite3 h.sqlite3 'SELECT count(*) FROM visits'")
        visits = int(count)
        _, parts = clickhouse(port, "SELECT sum(bytes_on_disk), count() FROM system.parts "
                                    "WHERE database = 'bench' AND active")
        ch_bytes, ch_parts = (int(x) for x in parts.split())
        _, ch_count = clickhouse(port, "SELECT count() FROM visits FINAL")
    finally:
        server.terminate()
        server.wait()

    def same(question):
        a, b = (comparable(results[question][n][1]) for n in ("sqlite", "clickhouse"))
        return "equal JSON" if a == b else "JSON DIFFERS"

    def pair(question, label, note=""):
        s, c = (statistics.median(results[question][n][0]) for n in ("sqlite", "clickhouse"))
        runs = len(results[question]["sqlite"][0])
        label += " (median of %d)" % runs if runs > 1 else ""
        ratio = ("%.2f×" if c / s >= 0.1 else "%.3f×") % (c / s)
        rows.append((label, "%.2f s" % s, "%.2f s%s" % (c, note), ratio))

    pair("write", "write %d visits (kestrova-store-scale)" % args.visits)
    pair("month", "a month's summary, --from 2026-01-01 --to 2026-01-31", ", " + same("month"))
    pair("year", "a year's summary (its by_day: hits per day and engine)", ", " + same("year"))
    sq = [tuple(int(x) for x in l.split("|")) for l in results["per day"]["sqlite"][1].split()]
    ch = [tuple(int(x) for x in l.split(",")) for l in results["per day"]["clickhouse"][1].split()]
    pair("per day", "a year's hits per day, direct GROUP BY (sqlite3 / ClickHouse HTTP)",
         ", " + ("equal counts" if sq == ch else "COUNTS DIFFER"))
    ch = [tuple(int(x) for x in l.split(",")) for l in results["per day, no FINAL"]["clickhouse"][1].split()]
    pair("per day, no FINAL", "the same, ClickHouse without FINAL (no duplicates in this store)",
         ", " + ("equal counts" if sq == ch else "COUNTS DIFFER"))
    size = sum(os.path.getsize("h.sqlite3" + s) for s in ("", "-wal") if os.path.exists("h.sqlite3" + s))
    rows.append(("bytes per visit on disk", "%.1f (%.2f GB, %d visits)" % (size / visits, size / 1e9, visits),
                 "%.1f (%.2f GB, %s visits, %d parts)" % (ch_bytes / visits, ch_bytes / 1e9,
                                                          ch_count.strip(), ch_parts),
                 "%.2f×" % (ch_bytes / size)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    parser.add_argument("--dir")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--visits", type=int, default=100_000_000)
    parser.add_argument("--log-days", type=int, default=31)
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--skip-import", action="store_true")
    parser.add_argument("--skip-scale", action="store_true")
    parser.add_argument("--backends", help="sqlite,clickhouse: step 3 instead of step 2")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    cli = os.path.join(build, "src", "cli", "kestrova-cli")
    loggen = os.path.join(build, "tools", "kestrova-loggen")
    scale = os.path.join(build, "bench", "kestrova-store-scale")
    work = args.dir or tempfile.mkdtemp(prefix="kestrova-store-")
    os.makedirs(work, exist_ok=True)
    os.chdir(work)
    rows = []
    try:
        if not args.skip_import and not args.backends:  # store_backends.py imports into both
            if not os.path.exists("k1g.log"):
                timed("%s --size 1G --seed 11 -o k1g.log" % loggen)
            summary, imported = [], []
            for _ in range(args.runs):
                summary.append(timed("%s summary --json k1g.log > /dev/null" % cli)[0])
                for suffix in ("", "-wal", "-shm"):
                    if os.path.exists("fresh.sqlite3" + suffix):
                        os.remove("fresh.sqlite3" + suffix)
                imported.append(timed("%s import --store fresh.sqlite3 k1g.log" % cli)[0])
            s, i = statistics.median(summary), statistics.median(imported)
            rows.append(("import of the 1 GiB log", "%.2f s" % i, "summary of it %.2f s" % s,
                         "%.2f×" % (i / s)))
        if args.backends and not args.skip_scale:
            backends(args, cli, scale, rows)
        elif not args.skip_scale:
            os.makedirs("logs", exist_ok=True)
            if not os.path.exists("h.sqlite3"):
                seconds, _ = timed("%s --store h.sqlite3 --visits %d --days 365 --logs logs "
                                   "--log-days %d" % (scale, args.visits, args.log_days))
                rows.append(("generation", "%.0f s" % seconds, "", ""))
            logs = " ".join(sorted("logs/" + name for name in os.listdir("logs")))
            last = "2026-01-%02d" % args.log_days
            for tz in ("+00:00", "+08:00"):
                period = "--tz %s --from 2026-01-01 --to %s" % (tz, last)
                store_times, log_times = [], []
                for _ in range(args.runs):
                    seconds, from_store = timed("%s summary --json %s --store h.sqlite3" %
                                                (cli, period))
                    store_times.append(seconds)
                    seconds, from_logs = timed("%s summary --json %s %s" % (cli, period, logs))
                    log_times.append(seconds)
                a, b = comparable(from_store), comparable(from_logs)
                for key in ("files", "lines", "malformed"):  # the logs around the month's ends
                    a.pop(key), b.pop(key)
                same = "equal JSON" if a == b else "JSON DIFFERS"
                s, l = statistics.median(store_times), statistics.median(log_times)
                rows.append(("a month at %s (%d days)" % (tz, args.log_days), "%.2f s" % s,
                             "%d daily logs %.2f s, %s" % (args.log_days, l, same),
                             "%.2f×" % (s / l)))
                if tz == "+00:00":
                    month_logs = l
            seconds, _ = timed("%s summary --json --store h.sqlite3 > /dev/null" % cli)
            year_logs = month_logs * 365 / args.log_days
            rows.append(("a year's summary (its by_day)", "%.1f s" % seconds,
                         "logs: %.1f s (month × 365/%d)" % (year_logs, args.log_days),
                         "%.2f×" % (seconds / year_logs)))
            seconds, _ = timed("sqlite3 h.sqlite3 \"SELECT date(time, 'unixepoch'), engine, "
                               "count(*) FROM visits GROUP BY 1, 2\" > /dev/null")
            rows.append(("a year's hits per day and engine (sqlite3 GROUP BY)", "%.1f s" % seconds,
                         "logs: %.1f s" % year_logs, "%.2f×" % (seconds / year_logs)))
            seconds, _ = timed("sqlite3 h.sqlite3 'SELECT time / 86400, count(*) FROM visits "
                               "GROUP BY 1' > /dev/null")
            rows.append(("a year's hits per day (sqlite3 GROUP BY time / 86400)", "%.1f s" % seconds,
                         "logs: %.1f s" % year_logs, "%.2f×" % (seconds / year_logs)))
            _, count = timed("sqlite3 h.sqlite3 'SELECT count(*) FROM visits'")
            visits = int(count)
            size = sum(os.path.getsize("h.sqlite3" + s) for s in ("", "-wal")
                       if os.path.exists("h.sqlite3" + s))
            log_bytes = sum(os.path.getsize(os.path.join("logs", n)) for n in os.listdir("logs"))
            _, month = timed("%s summary --json %s" % (cli, logs))
            log_visits = sum(e["hits"] for e in json.loads(month)["engines"])
            rows.append(("bytes per visit", "%.1f (%d visits, %.2f GB)" % (size / visits, visits,
                                                                         size / 1e9),
                         "logs: %.1f (with their browser lines)" % (log_bytes / log_visits),
                         "%.2f×" % (size / visits / (log_bytes / log_visits))))
    finally:
        if args.backends:
            print("| Question | SQLite | ClickHouse | ClickHouse / SQLite |\n|---|---|---|---|")
        else:
            print("| Question | crawl history | logs | ratio |\n|---|---|---|---|")
        for row in rows:
            print("| %s | %s | %s | %s |" % row)
        if not args.keep:
            os.chdir("/")
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
