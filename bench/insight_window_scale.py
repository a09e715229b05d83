#!/usr/bin/env python3
"""The insight window at scale: a log with ADDRESSES distinct crawler addresses and URLS distinct
URLs, opened in kestrova-insight-bench (offscreen) with --files --verify against a dnsmasq on
127.0.0.1 at a free port that answers NXDOMAIN for every reverse name at once (no upstream,
nothing leaves the machine). Each bench binary given runs in turn, RUNS times, each run with
empty settings, cache and data folders; the phase lines are printed side by side. Never run by
ctest.

    bench/insight_window_scale.py --bench build/bench/kestrova-insight-bench
        [--bench OTHER_BUILD/bench/kestrova-insight-bench] [--addresses 1000000] [--urls 500000]
        [--runs 1] [--dir /tmp]

The log (u_ex261201.log, one request a line, ADDRESSES lines at least and URLS lines at least)
is written once into DIR under a name with its counts and kept for the next run. Its crawlers,
by share of the addresses: Baiduspider 50 %, Googlebot 20 %, bingbot 10 %, Sogou, 360Spider,
GPTBot and AhrefsBot 5 % each; addresses counted up from 20.0.0.0, URLs /p/N.html.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from verify_bench import free_port, start_dnsmasq  # noqa: E402  (the same dnsmasq start)

AGENTS = [
    (50, "Mozilla/5.0+(compatible;+Baiduspider/2.0;++http://www.baidu.com/search/spider.html)"),
    (20, "Mozilla/5.0+(compatible;+Googlebot/2.1;++http://www.google.com/bot.html)"),
    (10, "Mozilla/5.0+(compatible;+bingbot/2.0;++http://www.bing.com/bingbot.htm)"),
    (5, "Sogou+web+spider/4.0(+http://www.sogou.com/docs/help/webmasters.htm#07)"),
    (5, "Mozilla/5.0+(compatible;+360Spider)"),
    (5, "Mozilla/5.0+AppleWebKit/537.36+(KHTML,+like+Gecko;+compatible;+GPTBot/1.2;++https://openai.com/gptbot)"),
    (5, "Mozilla/5.0+(compatible;+AhrefsBot/7.0;++http://ahrefs.com/robot/)"),
]
FIELDS = ("date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip "
          "cs(User-Agent) cs(Referer) sc-status sc-substatus sc-win32-status time-taken")


def write_log(path, addresses, urls, seed=26):
    rng = random.Random(seed)
    table = []
    for weight, agent in AGENTS:
        table += [agent] * weight
    lines = max(addresses, urls)
    base = 20 << 24
    with open(path + ".part", "w", newline="") as f:
        f.write("#Software: Microsoft Internet Information Services 10.0\r\n#Version: 1.0\r\n"
                "#Date: 2026-12-01 00:00:00\r\n#Fields: " + FIELDS + "\r\n")
        out = []
        for i in range(lines):
            n = base + (i % addresses)
            ip = f"{n >> 24}.{(n >> 16) & 255}.{(n >> 8) & 255}.{n & 255}"
            second = i * 86400 // lines
            status = 200 if rng.random() < 0.9 else rng.choice((301, 304, 404, 500))
            out.append(f"2026-12-01 {second // 3600:02d}:{second // 60 % 60:02d}:{second % 60:02d} 10.0.0.1 GET "
                       f"/p/{i % urls}.html - 443 - {ip} {table[(i % addresses) % len(table)]} - {status} 0 0 "
                       f"{rng.randrange(5, 900)}\r\n")
            if len(out) == 100000:
                f.write("".join(out))
                out = []
        f.write("".join(out))
    os.replace(path + ".part", path)


def run_bench(bench, log, port, work, wrap=()):
    home = tempfile.mkdtemp(prefix="home-", dir=work)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_DATA_HOME=os.path.join(home, "data"),
               QT_QPA_PLATFORM="offscreen")
    run = subprocess.run([*wrap, bench, "--files", "--verify", "--dns-server", f"127.0.0.1:{port}", log], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    shutil.rmtree(home, ignore_errors=True)
    sys.stderr.write(run.stderr.decode(errors="replace"))
    if run.returncode != 0:
        sys.exit(f"{bench} failed ({run.returncode}): {run.stderr.decode(errors='replace')}")
    phases, last = {}, {}
    for line in run.stdout.decode().splitlines():
        fields = dict(f.split("=", 1) for f in line.split())
        if "phase" in fields:
            phases[fields["phase"]] = (float(fields["seconds"]), float(fields["max_gap_ms"]),
                                       float(fields.get("peak_rss_mib", "nan")))
        else:
            last = fields
    return phases, last


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", action="append", required=True)
    parser.add_argument("--addresses", type=int, default=1000000)
    parser.add_argument("--urls", type=int, default=500000)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--dir", default=tempfile.gettempdir())
    parser.add_argument("--wrap", default="", help="a command the bench runs under (a profiler), split at spaces")
    args = parser.parse_args()
    log = os.path.join(args.dir, f"kestrova-insight-{args.addresses}-{args.urls}", "u_ex261201.log")
    if not os.path.exists(log):
        os.makedirs(os.path.dirname(log), exist_ok=True)
        write_log(log, args.addresses, args.urls)
    with tempfile.TemporaryDirectory(prefix="kestrova-insight-window-") as work:
        port = free_port()
        conf = os.path.join(work, "dnsmasq.conf")
        with open(conf, "w") as f:
            f.write("\n".join([f"port={port}", "listen-address=127.0.0.1", "bind-interfaces", "no-resolv",
                               "no-hosts", "cache-size=0", "local=/in-addr.arpa/", "local=/bench.test/",
                               "address=/probe.bench.test/127.0.0.1"]) + "\n")
        server = start_dnsmasq(conf, port)
        try:
            print(f"{log}: {args.addresses} addresses, {args.urls} URLs; dnsmasq on 127.0.0.1:{port}")
            results = []
            for run in range(args.runs):
                for bench in args.bench:
                    phases, last = run_bench(os.path.abspath(bench), log, port, work, args.wrap.split())
                    results.append((bench, phases, last))
                    print(f"run {run + 1} {bench}: " + " ".join(f"{k}={v}" for k, v in last.items()), flush=True)
            names = list(results[0][1])
            # Per phase and bench: the longest pause, the wall time and the peak RSS so far.
            print("phase".ljust(14) + "".join(f"bench {i % len(args.bench) + 1} run {i // len(args.bench) + 1}: "
                                              "gap ms / s / peak MiB".rjust(40) for i in range(len(results))))
            for name in names:
                print(name.ljust(14) + "".join(
                    (f"{r[1][name][1]:.1f} / {r[1][name][0]:.2f} / {r[1][name][2]:.0f}" if name in r[1] else "-").rjust(40)
                    for r in results))
            for key in ("max_gap_ms", "peak_rss_mib"):
                print(key.ljust(14) + "".join(r[2].get(key, "-").rjust(26) for r in results))
        finally:
            server.terminate()
            server.wait()


if __name__ == "__main__":
    main()
