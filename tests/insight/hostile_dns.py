#!/usr/bin/env python3
"""A DNS responder for the tests that answers what the owner of an address range can publish.

dnsmasq only serves well-formed records; a faker controls the reverse zone of its own
addresses and can answer anything. This responder (Python standard library only) listens on
127.0.0.1 at a free port, UDP and TCP on the same port (a resolver asks again over TCP when a
UDP answer is truncated), and answers each question by a rule of a JSON file:

    {"rules": [{"qname": "5.0.77.45.in-addr.arpa", "qtype": "PTR", "mode": "answer",
                "rcode": 0, "tc": false, "delay_ms": 0, "cut": 0,
                "answers": [{"type": "PTR", "owner": "...", "labels": ["crawl", "baidu", "com"]},
                            {"type": "CNAME", "labels": [...]}, {"type": "A", "address": "..."}]}]}

Labels are JSON strings whose characters 0-255 are the label's bytes, so a label may hold a
dot, a NUL or control bytes. A record's owner is the question's name unless given. Modes:
    answer        the records (rcode as given); over UDP, TC and no records when the answer is
                  longer than 512 bytes or "tc" is set
    wrong_id      the answer with another transaction id
    wrong_qname   the answer to another question (its name changed)
    cut           the answer cut after "cut" bytes
    garbage       seven bytes that are no DNS message
    pointer_loop  a PTR record whose name is a compression pointer to itself
    tcp_close     over UDP: TC; over TCP: the connection closed without an answer
    silent        no answer at all
"delay_ms" sends the answer that much later. A rule whose qname is "*" answers the questions of
its type that no other rule names; questions without a rule get NXDOMAIN.

    hostile_dns.py RULES.json PORT_FILE     writes the port to PORT_FILE (a line on standard
                                            output for "-") once it listens, then serves until
                                            SIGTERM or until its parent goes.
"""

import heapq
import ipaddress
import json
import os
import select
import signal
import socket
import struct
import sys
import time

TYPES = {"A": 1, "CNAME": 5, "PTR": 12, "AAAA": 28}


def encode_labels(labels):
    out = b""
    for label in labels:
        raw = label.encode("latin-1")
        if len(raw) > 63:
            raise ValueError("label longer than 63 bytes")
        out += bytes([len(raw)]) + raw
    return out + b"\x00"


def encode_name(text):
    return encode_labels([part for part in text.split(".") if part])


def parse_question(packet):
    """(id, flags, labels, qtype, end of question) or None."""
    if len(packet) < 12:
        return None
    ident, flags, qdcount = struct.unpack(">HHH", packet[:6])
    if qdcount != 1:
        return None
    pos = 12
    labels = []
    while True:
        if pos >= len(packet):
            return None
        length = packet[pos]
        pos += 1
        if length == 0:
            break
        if length > 63 or pos + length > len(packet):
            return None
        labels.append(packet[pos:pos + length].decode("latin-1"))
        pos += length
    if pos + 4 > len(packet):
        return None
    qtype = struct.unpack(">H", packet[pos:pos + 2])[0]
    return ident, flags, labels, qtype, pos + 4


def record(owner, rtype, rdata):
    return owner + struct.pack(">HHIH", rtype, 1, 60, len(rdata)) + rdata


def rdata_of(answer):
    kind = answer["type"]
    if kind in ("PTR", "CNAME"):
        if "labels" in answer:
            return encode_labels(answer["labels"])
        return encode_name(answer["name"])
    return ipaddress.ip_address(answer["address"]).packed


def build(rule, ident, flags, question, qname_wire, tcp):
    mode = rule.get("mode", "answer")
    if mode == "garbage":
        return b"\x13\x37garbg"
    if mode == "wrong_id":
        ident ^= 0x5A5A
    if mode == "wrong_qname":
        qname_wire = encode_name("1.0.0.127.in-addr.arpa")
        question = qname_wire + question[-4:]
    rcode = rule.get("rcode", 0)
    records = []
    if mode == "pointer_loop":
        # The answer's owner is the question's name (offset 12); its PTR name points to itself.
        start = 12 + len(question) + len(qname_wire) + 10
        records.append(record(qname_wire, TYPES["PTR"], struct.pack(">H", 0xC000 | start)))
    else:
        for answer in rule.get("answers", []):
            owner = encode_name(answer["owner"]) if "owner" in answer else qname_wire
            records.append(record(owner, TYPES[answer["type"]], rdata_of(answer)))
    truncated = not tcp and (mode == "tcp_close" or rule.get("tc", False))
    body = b"".join(records)
    if not tcp and 12 + len(question) + len(body) > 512:
        truncated = True
    if truncated:
        records, body = [], b""
    out_flags = 0x8000 | 0x0400 | (flags & 0x0100) | 0x0080 | (rcode & 0xF)
    if truncated:
        out_flags |= 0x0200
    message = struct.pack(">HHHHHH", ident, out_flags, 1, len(records), 0, 0) + question + body
    if mode == "cut":
        message = message[:rule.get("cut", 12)]
    return message


class Responder:
    def __init__(self, rules):
        self.rules = {}
        for rule in rules:
            self.rules[(rule["qname"].lower().rstrip("."), rule.get("qtype", "PTR"))] = rule
        self.pending = []  # (due, sequence, kind, target, data)
        self.sequence = 0

    def answer(self, packet, tcp):
        """(data, delay seconds, close) for one query; data None for no answer."""
        parsed = parse_question(packet)
        if parsed is None:
            return None, 0, True
        ident, flags, labels, qtype, end = parsed
        question = packet[12:end]
        qname_wire = encode_labels(labels)
        name = ".".join(labels).lower()
        type_name = next((k for k, v in TYPES.items() if v == qtype), str(qtype))
        rule = self.rules.get((name, type_name)) or self.rules.get(("*", type_name)) or {
            "mode": "answer", "rcode": 3}
        mode = rule.get("mode", "answer")
        if mode == "silent" or (tcp and mode == "tcp_close"):
            return None, 0, True
        data = build(rule, ident, flags, question, qname_wire, tcp)
        return data, rule.get("delay_ms", 0) / 1000.0, False

    def later(self, delay, kind, target, data):
        self.sequence += 1
        heapq.heappush(self.pending, (time.monotonic() + delay, self.sequence, kind, target, data))


def bind_pair():
    for _ in range(50):
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.bind(("127.0.0.1", 0))
        port = udp.getsockname()[1]
        tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            tcp.bind(("127.0.0.1", port))
        except OSError:
            udp.close()
            tcp.close()
            continue
        tcp.listen(64)
        return udp, tcp, port
    raise SystemExit("no free port")


def main():
    rules_file, port_file = sys.argv[1], sys.argv[2]
    with open(rules_file, encoding="utf-8") as f:
        responder = Responder(json.load(f)["rules"])
    udp, listener, port = bind_pair()
    if port_file == "-":
        sys.stdout.write("%d\n" % port)
        sys.stdout.flush()
    else:
        temp = port_file + ".tmp"
        with open(temp, "w") as f:
            f.write(str(port))
        os.rename(temp, port_file)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    parent = os.getppid()
    connections = {}  # socket -> bytes received
    while os.getppid() == parent:
        timeout = 0.5
        if responder.pending:
            timeout = max(0.0, min(timeout, responder.pending[0][0] - time.monotonic()))
        readable, _, _ = select.select([udp, listener] + list(connections), [], [], timeout)
        for sock in readable:
            if sock is udp:
                packet, peer = udp.recvfrom(4096)
                data, delay, _ = responder.answer(packet, tcp=False)
                if data is not None:
                    responder.later(delay, "udp", peer, data)
            elif sock is listener:
                conn, _ = listener.accept()
                connections[conn] = b""
            else:
                chunk = b""
                try:
                    chunk = sock.recv(4096)
                except OSError:
                    pass
                if not chunk:
                    connections.pop(sock, None)
                    sock.close()
                    continue
                buffer = connections[sock] + chunk
                while len(buffer) >= 2 and len(buffer) >= 2 + struct.unpack(">H", buffer[:2])[0]:
                    length = struct.unpack(">H", buffer[:2])[0]
                    packet, buffer = buffer[2:2 + length], buffer[2 + length:]
                    data, delay, close = responder.answer(packet, tcp=True)
                    if data is not None:
                        responder.later(delay, "tcp", sock, struct.pack(">H", len(data)) + data)
                    elif close:
                        connections.pop(sock, None)
                        sock.close()
                        buffer = None
                        break
                if buffer is not None:
                    connections[sock] = buffer
        now = time.monotonic()
        while responder.pending and responder.pending[0][0] <= now:
            _, _, kind, target, data = heapq.heappop(responder.pending)
            try:
                if kind == "udp":
                    udp.sendto(data, target)
                elif target in connections:
                    target.sendall(data)
            except OSError:
                pass


if __name__ == "__main__":
    main()
