#!/usr/bin/env python3
"""The crawl history on SQLite and on ClickHouse, side by side, on the same generated log.

    bench/store_backends.py [--build DIR] [--size 1G] [--seed 11] [--days 1] [--runs 3] [--file LOG] [--keep]

Generates a log with
    kestrova-loggen --size SIZE --seed SEED -o LOG
(unless --file is given); with --days N, N such logs (seeds SEED, SEED+1, ...) dated the days of
December 2026 from the 1st (the generator dates its records 2026-12-01); with --crawler-lines N
instead, N crawler records a day of this script's own (seeded; several crawlers, 2,000 pages,
statuses and times), for many visits in few bytes, starts Debian's clickhouse-server on 127.0.0.1 at free ports with its
data in a temporary folder (as the store tests do), and then times, in one run:
    kestrova-cli summary --json LOG                                   (the log itself)
    kestrova-cli import --store STORE.sqlite3 LOG
    kestrova-cli import --store clickhouse://default@127.0.0.1:PORT/bench LOG
    kestrova-cli summary --json --store S --from FIRST --to LAST      (the log's month, --runs times)
and prints a Markdown table of wall times with the visits per second of each import and each
summary's ratio to the SQLite store's, and whether the three summaries' JSON is equal (the
`seconds` field aside, `files`... as in the store tests). The generated log is deleted unless
--keep is given.
"""
import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def timed(cmd):
    start = time.perf_counter()
    out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout
    return time.perf_counter() - start, out


def start_clickhouse(folder):
    http, tcp, inter = free_port(), free_port(), free_port()
    config = f"""<?xml version="1.0"?>
<yandex>
  <logger><level>warning</level><log>{folder}/server.log</log><errorlog>{folder}/server.err.log</errorlog></logger>
  <listen_host>127.0.0.1</listen_host>
  <http_port>{http}</http_port><tcp_port>{tcp}</tcp_port><interserver_http_port>{inter}</interserver_http_port>
  <path>{folder}/data/</path><tmp_path>{folder}/tmp/</tmp_path>
  <user_files_path>{folder}/user_files/</user_files_path>
  <users_config>{folder}/users.xml</users_config>
  <default_profile>default</default_profile><default_database>default</default_database>
  <timezone>UTC</timezone>
  <mark_cache_size>1073741824</mark_cache_size>
</yandex>
"""
    users = """<?xml version="1.0"?>
<yandex>
  <profiles><default><max_memory_usage>8000000000</max_memory_usage></default></profiles>
  <users><default><password></password><networks><ip>127.0.0.1</ip></networks>
  <profile>default</profile><quota>default</quota></default></users>
  <quotas><default></default></quotas>
</yandex>
"""
    with open(os.path.join(folder, "config.xml"), "w") as f:
        f.write(config)
    with open(os.path.join(folder, "users.xml"), "w") as f:
        f.write(users)
    server = subprocess.Popen(["/usr/sbin/clickhouse-server", f"--config-file={folder}/config.xml"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(600):
        try:
            if urllib.request.urlopen(f"http://127.0.0.1:{http}/ping", timeout=1).read() == b"Ok.\n":
                break
        except OSError:
            if server.poll() is not None:
                sys.exit("clickhouse-server did not start; see " + folder + "/server.err.log")
            time.sleep(0.05)
    urllib.request.urlopen(f"http://127.0.0.1:{http}/", data=b"CREATE DATABASE bench").read()
    return server, http


CRAWLERS = [
    "Mozilla/5.0+(compatible;+Baiduspider/2.0;++http://www.baidu.com/search/spider.html)",
    "Mozilla/5.0+(compatible;+Googlebot/2.1;++http://www.google.com/bot.html)",
    "Mozilla/5.0+(compatible;+bingbot/2.0;++http://www.bing.com/bingbot.htm)",
    "Sogou+web+spider/4.0(+http://www.sogou.com/docs/help/webmasters.htm#07)",
    "Mozilla/5.0+(compatible;+YandexBot/3.0;++http://yandex.com/bots)",
    "Mozilla/5.0+(compatible;+BLEXBot/1.0;++http://webmeup.com/)",
]


def write_crawler_log(path, date, lines, seed):
    import random
    rng = random.Random(seed)
    statuses = ["200"] * 12 + ["304", "301", "404", "500", "-"]
    out = ["#Software: Microsoft Internet Information Services 10.0\r\n",
           "#Fields: date time s-sitename cs-uri-stem cs-uri-query c-ip cs(User-Agent) sc-status "
           "time-taken\r\n"]
    for i in range(lines):
        second = i * 86400 // lines
        out.append(f"{date} {second // 3600:02d}:{second // 60 % 60:02d}:{second % 60:02d} "
                   f"W3SVC{rng.randrange(1, 9)} /news/{rng.randrange(40)}/{rng.randrange(2000)}.html "
                   f"{'-' if rng.random() < 0.8 else 'p=' + str(rng.randrange(9))} "
                   f"66.249.{rng.randrange(64)}.{rng.randrange(256)} {rng.choice(CRAWLERS)} "
                   f"{rng.choice(statuses)} {rng.randrange(2000)}\r\n")
        if len(out) >= 100000:
            with open(path, "a") as f:
                f.writelines(out)
            out = []
    with open(path, "a") as f:
        f.writelines(out)


def comparable(out):
    summary = json.loads(out)
    for key in ("seconds", "range", "outside_range", "not_opened"):
        summary.pop(key, None)
    return summary


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    parser.add_argument("--size", default="1G")
    parser.add_argument("--seed", default="11")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--days", type=int, default=1)
    parser.add_argument("--crawler-lines", type=int, default=0)
    parser.add_argument("--file")
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    cli = os.path.join(args.build, "src", "cli", "kestrova-cli")
    loggen = os.path.join(args.build, "tools", "kestrova-loggen")
    work = tempfile.mkdtemp(prefix="kestrova-store-bench-")
    logs = [args.file] if args.file else []
    server = None
    try:
        for day in range(0 if args.file or not args.crawler_lines else args.days):
            log = os.path.join(work, f"u_ex2612{day + 1:02d}.log")
            write_crawler_log(log, f"2026-12-{day + 1:02d}", args.crawler_lines, int(args.seed) + day)
            logs.append(log)
        for day in range(0 if args.file or args.crawler_lines else args.days):
            log = os.path.join(work, f"u_ex2612{day + 1:02d}.log")
            subprocess.run([loggen, "--size", args.size, "--seed", str(int(args.seed) + day), "-o", log],
                           check=True)
            if day > 0:
                with open(log, "rb") as f:
                    text = f.read().replace(b"2026-12-01 ", f"2026-12-{day + 1:02d} ".encode())
                with open(log, "wb") as f:
                    f.write(text)
            logs.append(log)
        for log in logs:  # warm the page cache
            with open(log, "rb") as f:
                while f.read(1 << 24):
                    pass
        ch_folder = os.path.join(work, "clickhouse")
        os.mkdir(ch_folder)
        server, port = start_clickhouse(ch_folder)
        sqlite = os.path.join(work, "history.sqlite3")
        clickhouse = f"clickhouse://default@127.0.0.1:{port}/bench"
        rows = []
        t, out = timed([cli, "summary", "--json"] + logs)
        from_log = comparable(out)
        visits = sum(e["hits"] for e in from_log["engines"])
        days = sorted(d for e in from_log["engines"] for d in e["by_day"])
        first, last = days[0][:8] + "01", days[-1]
        rows.append((f"summary of the {len(logs)} logs", t, ""))
        for name, store in (("SQLite", sqlite), ("ClickHouse", clickhouse)):
            t, _ = timed([cli, "import", "--log-tz", "+0", "--store", store] + logs)
            rows.append((f"import into {name}", t, f"{visits / t:,.0f} visits/s"))
        summaries = {}
        for name, store in (("SQLite", sqlite), ("ClickHouse", clickhouse)):
            times = []
            for _ in range(args.runs):
                t, out = timed([cli, "summary", "--json", "--store", store, "--from", first, "--to", last])
                times.append(t)
            summaries[name] = (statistics.median(times), comparable(out))
        base = summaries["SQLite"][0]
        for name, (t, _) in summaries.items():
            rows.append((f"summary --store {name} --from {first} --to {last} (median of {args.runs})", t,
                         f"{t / base:.2f}x the SQLite store's"))
        equal = summaries["SQLite"][1] == summaries["ClickHouse"][1]
        sqlite_mib = os.path.getsize(sqlite) / 2**20
        ch_bytes = urllib.request.urlopen(
            f"http://127.0.0.1:{port}/",
            data=b"SELECT sum(bytes) FROM system.parts WHERE database = 'bench' AND active").read()
        print(f"{len(logs)} logs: {sum(os.path.getsize(l) for l in logs) / 2**20:,.0f} MiB, {visits:,} crawler visits, "
              f"days {days[0]} to {days[-1]}")
        print("| Step | Wall time (s) | |")
        print("|---|---|---|")
        for step, t, note in rows:
            print(f"| {step} | {t:.2f} | {note} |")
        print(f"SQLite store {sqlite_mib:,.0f} MiB; ClickHouse parts "
              f"{int(ch_bytes) / 2**20:,.0f} MiB; summaries equal: {equal}")
        return 0 if equal else 1
    finally:
        if server:
            server.terminate()
            server.wait()
        if args.keep:
            print("kept", work, file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
