#!/usr/bin/env python3
"""Times `kestrova-cli verify` on 3,000 distinct crawler addresses against a dnsmasq started on
127.0.0.1 at a free port, with 5 % of the reverse zones forwarded to a UDP port that never
answers: a cold run (empty cache), the same log again (verified and fake verdicts come from the
cache; unverifiable ones are never cached, so the dead zones are asked again) and a log without
the dead-zone addresses (everything but the Sogou/360 addresses without a PTR record, which stay
unverifiable and are asked again, comes from the cache). Nothing leaves the machine: dnsmasq
has no upstream server and reads no resolv.conf or hosts file.

    python3 bench/verify_bench.py --cli build-insight-dns/src/cli/kestrova-cli [--runs 3]
"""

import argparse
import os
import random
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

DNSMASQ = shutil.which("dnsmasq") or "/usr/sbin/dnsmasq"

# (user-agent token, address prefix of the engine's crawlers, host name pattern)
ENGINES = [
    ("Baiduspider", "220.181.{}.{}", "baiduspider-{}.crawl.baidu.com"),
    ("Googlebot", "66.249.{}.{}", "crawl-{}.googlebot.com"),
    ("bingbot", "157.55.{}.{}", "msnbot-{}.search.msn.com"),
    ("Sogou+web+spider", "123.126.{}.{}", "sogouspider-{}.crawl.sogou.com"),
    ("360Spider", "182.118.{}.{}", "crawl-{}.360.cn"),
]
FIELDS = ("date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip "
          "cs(User-Agent) cs(Referer) sc-status sc-substatus sc-win32-status time-taken")


def free_udp_socket():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    return s


def free_port():
    s = free_udp_socket()
    port = s.getsockname()[1]
    s.close()
    return port


def probe(port, timeout=0.2):
    packet = (b"\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00"
              b"\x05probe\x05bench\x04test\x00\x00\x01\x00\x01")
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(timeout)
    try:
        s.sendto(packet, ("127.0.0.1", port))
        return s.recv(512)[:2] == b"\x12\x34"
    except OSError:
        return False
    finally:
        s.close()


def start_dnsmasq(conf, port):
    """dnsmasq with the configuration file CONF, once it answers on 127.0.0.1:PORT."""
    server = subprocess.Popen([DNSMASQ, "--no-daemon", "--conf-file=" + conf],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 10
    while not probe(port):
        if server.poll() is not None or time.time() > deadline:
            server.kill()
            sys.exit("dnsmasq did not start")
    return server


def build(work, count, dead_share, seed):
    rng = random.Random(seed)
    dead = free_udp_socket()  # held open, never read: the zones forwarded here never answer
    dead_port = dead.getsockname()[1]
    port = free_port()
    config = [f"port={port}", "listen-address=127.0.0.1", "bind-interfaces", "no-resolv", "no-hosts",
              "dns-forward-max=5000", "cache-size=10000", "local=/in-addr.arpa/", "local=/bench.test/",
              "address=/probe.bench.test/127.0.0.1"]
    for _, _, pattern in ENGINES:
        config.append("local=/" + pattern.split("}.", 1)[1] + "/")
    lines, seen, dead_ips = [], set(), []
    kinds = {"genuine": 0, "fake": 0, "dead": 0}
    while len(seen) < count:
        token, prefix, pattern = ENGINES[len(seen) % len(ENGINES)]
        ip = prefix.format(rng.randrange(0, 256), rng.randrange(1, 255))
        if ip in seen:
            continue
        seen.add(ip)
        a, b, c, d = ip.split(".")
        roll = rng.random()
        if roll < dead_share:
            config.append(f"server=/{d}.{c}.{b}.{a}.in-addr.arpa/127.0.0.1#{dead_port}")
            kinds["dead"] += 1
            dead_ips.append(ip)
        elif roll < dead_share + 0.15:
            kinds["fake"] += 1  # no PTR record: NXDOMAIN
        else:
            host = pattern.format(ip.replace(".", "-"))
            config.append(f"ptr-record={d}.{c}.{b}.{a}.in-addr.arpa,{host}")
            config.append(f"address=/{host}/{ip}")
            kinds["genuine"] += 1
        for hit in range(rng.randrange(1, 4)):
            lines.append(f"2026-12-01 08:{hit:02d}:00 10.0.0.1 GET /page{hit} - 443 - {ip} "
                         f"Mozilla/5.0+(compatible;+{token}/2.0) - 200 0 0 15")
    header = "#Software: Microsoft Internet Information Services 10.0\n#Fields: " + FIELDS + "\n"
    log = os.path.join(work, "u_ex261201.log")
    with open(log, "w") as f:
        f.write(header + "\n".join(lines) + "\n")
    answered_log = os.path.join(work, "u_ex261202.log")
    dead_set = set(dead_ips)
    with open(answered_log, "w") as f:
        f.write(header + "\n".join(l for l in lines if l.split(" ")[8] not in dead_set) + "\n")
    conf = os.path.join(work, "dnsmasq.conf")
    with open(conf, "w") as f:
        f.write("\n".join(config) + "\n")
    return dead, port, conf, log, answered_log, kinds


def timed(cli, port, log, cache_home, extra=()):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": cache_home,
           "XDG_CACHE_HOME": cache_home}
    start = time.perf_counter()
    run = subprocess.run([cli, "verify", "--json", "--dns-server", f"127.0.0.1:{port}", *extra, log],
                         env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    elapsed = time.perf_counter() - start
    if run.returncode != 0:
        sys.exit(f"kestrova-cli failed ({run.returncode}): {run.stderr.decode(errors='replace')}")
    out = run.stdout.decode()
    verdicts = {v: out.count(f'"verdict": "{v}"') for v in ("verified", "fake", "unverifiable")}
    return elapsed, verdicts


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", default="build-insight-dns/src/cli/kestrova-cli")
    parser.add_argument("--addresses", type=int, default=3000)
    parser.add_argument("--dead-share", type=float, default=0.05)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seed", type=int, default=9)
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    with tempfile.TemporaryDirectory(prefix="kestrova-verify-bench-") as work:
        dead, port, conf, log, answered_log, kinds = build(work, args.addresses, args.dead_share, args.seed)
        server = start_dnsmasq(conf, port)
        try:
            print(f"{args.addresses} addresses: {kinds['genuine']} genuine, {kinds['fake']} without PTR, "
                  f"{kinds['dead']} in reverse zones that never answer; dnsmasq on 127.0.0.1:{port}")
            cold, warm, cached_only = [], [], []
            for run in range(args.runs):
                cache_home = os.path.join(work, f"cache{run}")
                os.makedirs(cache_home)
                t, v = timed(cli, port, log, cache_home)
                cold.append(t)
                print(f"  run {run + 1}: cold {t:.3f} s {v}")
                t, v = timed(cli, port, log, cache_home)
                warm.append(t)
                print(f"  run {run + 1}: again, same log {t:.3f} s {v}  (unverifiable ones are asked again)")
                t, v = timed(cli, port, answered_log, cache_home)
                cached_only.append(t)
                print(f"  run {run + 1}: again, log without the dead-zone addresses {t:.3f} s {v}")
            print(f"median cold {statistics.median(cold):.3f} s, same log again {statistics.median(warm):.3f} s, "
                  f"without the dead-zone addresses {statistics.median(cached_only):.3f} s")
        finally:
            server.terminate()
            server.wait()
            dead.close()


if __name__ == "__main__":
    main()
