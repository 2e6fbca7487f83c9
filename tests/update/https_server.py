#!/usr/bin/python3
"""A small HTTPS server for the updater's tests and benchmarks.

usage: https_server.py [--port=N] ROOT CERT:KEY [CERT:KEY ...]

Listens on 127.0.0.1 on one free port per certificate (the first on N when given) and prints
the ports on one line.
Serves the files under ROOT, and a few misbehaving paths:
  /status/N            status N with a body that must never reach a download
  /redirect?to=URL     302 to URL
  /loop/N              302 to /loop/N+1, for ever
  /stall               200 with a Content-Length of 1000, 10 bytes, then nothing
  /nolength/PATH       the file without a Content-Length (the connection's end ends it)
  /agent               the request's User-Agent as the body
"""

import http.server
import os
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, body, headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_file(self, path, with_length):
        full = os.path.realpath(os.path.join(ROOT, path.lstrip("/")))
        if not full.startswith(ROOT + os.sep) or not os.path.isfile(full):
            self.reply(404, b"not found")
            return
        self.send_response(200)
        if with_length:
            self.send_header("Content-Length", str(os.path.getsize(full)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        with open(full, "rb") as f:
            while True:
                chunk = f.read(1 << 20)
                if not chunk:
                    break
                self.wfile.write(chunk)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        path = urllib.parse.unquote(url.path)
        if path.startswith("/status/"):
            self.reply(int(path[len("/status/"):]), b"<html>an error page, not a file</html>")
        elif path == "/redirect":
            self.reply(302, b"moved", [("Location", query["to"][0])])
        elif path.startswith("/loop/"):
            n = int(path[len("/loop/"):])
            self.reply(302, b"moved", [("Location", "/loop/%d" % (n + 1))])
        elif path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            time.sleep(600)
        elif path.startswith("/nolength/"):
            self.send_file(path[len("/nolength"):], False)
        elif path == "/agent":
            self.reply(200, self.headers.get("User-Agent", "").encode())
        else:
            self.send_file(path, True)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # clients that stop a transfer on purpose are the point of several tests


def main():
    global ROOT
    args = sys.argv[1:]
    first_port = 0
    if args[0].startswith("--port="):
        first_port = int(args.pop(0)[len("--port="):])
    ROOT = os.path.realpath(args[0])
    ports = []
    for pair in args[1:]:
        cert, key = pair.split(":")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server = Server(("127.0.0.1", first_port if not ports else 0), Handler)
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
        ports.append(server.server_address[1])
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(" ".join(str(p) for p in ports), flush=True)
    # Nobody reads further: a full pipe must never hold a request up.
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 1)
    os.dup2(devnull, 2)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
