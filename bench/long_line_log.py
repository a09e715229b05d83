#!/usr/bin/env python3
# Writes a W3C log whose only record has a user-agent field of SIZE MiB of letters (no crawler
# token in it), the worst case of a broken log for the crawler search: one line that the search
# must walk through to its end.
#   bench/long_line_log.py [--mib 512] [-o /tmp/kestrova-spiderstep-512M-line.log]
import argparse
import random

parser = argparse.ArgumentParser()
parser.add_argument("--mib", type=int, default=512)
parser.add_argument("-o", "--output", default="/tmp/kestrova-spiderstep-512M-line.log")
args = parser.parse_args()

rng = random.Random(7)
chunk = "".join(rng.choice("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")
                for _ in range(1 << 20)).encode("ascii")
with open(args.output, "wb") as out:
    out.write(b"#Software: Microsoft Internet Information Services 10.0\r\n"
              b"#Version: 1.0\r\n#Date: 2026-12-01 00:00:00\r\n"
              b"#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip "
              b"cs(User-Agent) cs(Referer) sc-status sc-substatus sc-win32-status time-taken\r\n")
    out.write(b"2026-12-01 00:00:01 10.0.0.1 GET /index.html - 80 - 203.0.113.9 ")
    for _ in range(args.mib):
        out.write(chunk)
    out.write(b" - 200 0 0 15\r\n")
