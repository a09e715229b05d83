#!/usr/bin/env python3
"""An HTTPS server on 127.0.0.1 for the download tests, with the certificate a test made.

    https_server.py CERT KEY ROUTES.json PORTFILE

ROUTES.json maps a path to what the server does there ("{base}" in a text becomes
https://127.0.0.1:PORT):
  {"status": 200, "body": "...", "type": "application/json"}   an answer
  {"redirect": "URL", "status": 302}                          a redirect
  {"hang": true}                                              reads the request, never answers
  {"cut": "...", "promise": N}    announces N more bytes than it sends, then closes
  {"big": N, "length": true|false}  N bytes of spaces, with or without Content-Length
  {"echo": true}       answers {"method", "body", "header": the X-Kestrova-Test header}
Other paths answer 404. Once it listens it writes its port to PORTFILE (through a rename), so
the test can wait for that file instead of sleeping.
"""

import http.server
import json
import os
import socketserver
import ssl
import sys
import time


def main():
    cert, key, routes_file, port_file = sys.argv[1:5]
    with open(routes_file, encoding="utf-8") as f:
        routes = json.load(f)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def answer(self, status, body, content_type="application/json", extra=None):
            data = body.encode("utf-8") if isinstance(body, str) else body
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Connection", "close")
            for name, value in (extra or {}).items():
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(data)
            self.close_connection = True

        def route(self, method):
            length = int(self.headers.get("Content-Length") or 0)
            request_body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
            rule = routes.get(self.path)
            if rule is None:
                self.answer(404, "<html>not found</html>", "text/html")
                return
            text = lambda s: s.replace("{base}", base)
            try:
                if rule.get("hang"):
                    time.sleep(3600)
                elif "redirect" in rule:
                    self.answer(rule.get("status", 302), "", "text/plain",
                                {"Location": text(rule["redirect"])})
                elif "cut" in rule:
                    data = rule["cut"].encode("utf-8")
                    self.send_response(200)
                    self.send_header("Content-Type", "application/json")
                    self.send_header("Content-Length", str(len(data) + rule["promise"]))
                    self.end_headers()
                    self.wfile.write(data)
                    self.wfile.flush()
                    self.close_connection = True
                elif "big" in rule:
                    size = rule["big"]
                    self.send_response(200)
                    self.send_header("Content-Type", "application/json")
                    if rule.get("length", True):
                        self.send_header("Content-Length", str(size))
                    self.send_header("Connection", "close")
                    self.end_headers()
                    piece = b" " * 65536
                    sent = 0
                    while sent < size:
                        n = min(len(piece), size - sent)
                        self.wfile.write(piece[:n])
                        sent += n
                    self.close_connection = True
                elif rule.get("echo"):
                    self.answer(200, json.dumps({
                        "method": method, "body": request_body,
                        "header": self.headers.get("X-Kestrova-Test", "")}))
                else:
                    self.answer(rule.get("status", 200), text(rule.get("body", "")),
                                rule.get("type", "application/json"))
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                self.close_connection = True

        def do_GET(self):
            self.route("GET")

        def do_POST(self):
            self.route("POST")

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True

        def handle_error(self, request, client_address):
            pass  # a client that gave up, or refused the certificate

    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    port = server.server_address[1]
    base = "https://127.0.0.1:%d" % port

    # The handshake runs in the request's thread, so a client that stalls holds up no other.
    def finish_request(request, client_address):
        try:
            request.do_handshake()
        except (ssl.SSLError, OSError):
            return
        Handler(request, client_address, server)

    server.finish_request = finish_request

    with open(port_file + ".tmp", "w", encoding="utf-8") as f:
        f.write(str(port))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
