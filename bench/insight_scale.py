#!/usr/bin/env python3
"""Crawler insight at scale: a month of large daily logs summarised in one go, and a million
distinct crawler addresses verified (and cancelled). Never run by ctest.

    bench/insight_scale.py [--build DIR] [--dir DIR] [--files 30] [--size 200M]
                           [--addresses 1000000] [--skip-summary] [--skip-verify] [--keep]

Summary: writes FILES daily logs of SIZE each with kestrova-loggen (seeds 1..FILES) into DIR
(checking the free space first), then runs `kestrova-cli summary --json --progress` over all of
them once, and prints its wall time, its peak RSS (from wait4) and how many progress lines it
wrote. The logs are deleted afterwards unless --keep is given.

Verification: starts dnsmasq on 127.0.0.1 at a free port answering NXDOMAIN for every reverse
name (no upstream, nothing leaves the machine), then runs kestrova-verify-scale: ADDRESSES
distinct public addresses claimed by Baiduspider (all fake), the window option far above the
cap, with the verdict cache in a scratch directory; then fresh runs cancelled after 50 ms,
500 ms, 2 s and 5 s, each timed from the cancel request to Verify's return.
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

UNITS = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}


def size_bytes(text):
    if text[-1].upper() in UNITS:
        return int(float(text[:-1]) * UNITS[text[-1].upper()])
    return int(text)


def run_measured(cmd, **kwargs):
    """(seconds, peak RSS MiB, stdout, stderr) of a command, the RSS from wait4."""
    out = tempfile.TemporaryFile()
    err = tempfile.TemporaryFile()
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=out, stderr=err, **kwargs)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    out.seek(0)
    err.seek(0)
    if proc.returncode != 0:
        sys.exit("%s failed (%d): %s" % (cmd[0], proc.returncode, err.read().decode(errors="replace")))
    return seconds, usage.ru_maxrss / 1024.0, out.read().decode(), err.read().decode(errors="replace")


def summary_bench(args, cli, loggen):
    per_file = size_bytes(args.size)
    need = per_file * args.files * 1.05
    os.makedirs(args.dir, exist_ok=True)
    free = shutil.disk_usage(args.dir).free
    if free < need + (2 << 30):
        sys.exit("not enough space in %s: %.1f GB free, %.1f GB needed" % (args.dir, free / 1e9, need / 1e9))
    files = []
    start = time.perf_counter()
    for day in range(1, args.files + 1):
        path = os.path.join(args.dir, "u_ex2612%02d.log" % day)
        if not (os.path.exists(path) and os.path.getsize(path) >= per_file * 0.99):
            subprocess.run([loggen, "--size", args.size, "--seed", str(day), "-o", path], check=True,
                           stdout=subprocess.DEVNULL)
        files.append(path)
    total = sum(os.path.getsize(f) for f in files)
    print("generated %d logs, %.2f GB, in %.0f s" % (len(files), total / 1e9, time.perf_counter() - start))
    try:
        seconds, rss, out, err = run_measured([cli, "summary", "--json", "--progress"] + files)
        progress = [line for line in err.splitlines() if line.startswith("[")]
        done = [line for line in progress if ": 100% of " in line]
        lines = out.count("\n")
        print("summary of %d files, %.2f GB: %.1f s (%.0f MB/s), peak RSS %.0f MiB (%.3f of one file), "
              "%d progress lines (%d files finished), %d lines of JSON"
              % (len(files), total / 1e9, seconds, total / 1e6 / seconds, rss, rss * (1 << 20) / per_file,
                 len(progress), len(done), lines))
        print("first progress lines:\n  " + "\n  ".join(progress[:3]))
        import json
        document = json.loads(out)
        print("records %d, malformed %d, crawler hits %s" % (
            document["lines"], document["malformed"], [e["hits"] for e in document["engines"]]))
    finally:
        if not args.keep:
            for f in files:
                os.remove(f)
            print("logs deleted")


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
        udp.bind(("127.0.0.1", 0))
        return udp.getsockname()[1]


def verify_bench(args, scale):
    dnsmasq = shutil.which("dnsmasq") or "/usr/sbin/dnsmasq"
    work = tempfile.mkdtemp(prefix="kestrova-scale-")
    port = free_port()
    conf = os.path.join(work, "dnsmasq.conf")
    with open(conf, "w") as f:
        f.write("port=%d\nlisten-address=127.0.0.1\nbind-interfaces\nno-resolv\nno-hosts\nno-poll\n"
                "local=/in-addr.arpa/\nlocal=/ip6.arpa/\ncache-size=0\n" % port)
    server = subprocess.Popen([dnsmasq, "--no-daemon", "--conf-file=" + conf],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        if server.poll() is not None:
            sys.exit("dnsmasq did not start")
        seconds, rss, out, err = run_measured(
            [scale, "--dns-server", "127.0.0.1:%d" % port, "--addresses", str(args.addresses),
             "--window", "100000", "--cache-dir", os.path.join(work, "cache"),
             "--cancel-at", "50,500,2000,5000"])
        sys.stdout.write(out)
        if err.strip():
            sys.stdout.write("stderr: " + err)
        cache = os.path.join(work, "cache", "verdicts.tsv")
        if os.path.exists(cache):
            print("verdict cache: %.1f MB" % (os.path.getsize(cache) / 1e6))
        print("whole program: %.1f s, peak RSS %.0f MiB (wait4)" % (seconds, rss))
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    parser.add_argument("--dir", default="/tmp/kestrova-scale")
    parser.add_argument("--files", type=int, default=30)
    parser.add_argument("--size", default="200M")
    parser.add_argument("--addresses", type=int, default=1000000)
    parser.add_argument("--skip-summary", action="store_true")
    parser.add_argument("--skip-verify", action="store_true")
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    cli = os.path.join(args.build, "src", "cli", "kestrova-cli")
    loggen = os.path.join(args.build, "tools", "kestrova-loggen")
    scale = os.path.join(args.build, "bench", "kestrova-verify-scale")
    if not args.skip_verify:
        verify_bench(args, scale)
    if not args.skip_summary:
        summary_bench(args, cli, loggen)


if __name__ == "__main__":
    main()
