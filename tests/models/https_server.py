#!/usr/bin/env python3
"""HTTPS test server for the model download tests, on 127.0.0.1 only.

Makes its own certificate authority and server certificate with the openssl
command, then serves files from --root and a few behaviours chosen by the
path (see Handler.do_GET). Also runs a CONNECT proxy that tunnels every
connection to the HTTPS server. Prints "HTTPS_PORT PROXY_PORT" on one line
once both listen, logs each request path to STATE/requests.log and each
CONNECT target to STATE/proxy.log, and runs until it is terminated.
"""

import argparse
import http.server
import os
import random
import select
import signal
import socket
import socketserver
import ssl
import subprocess
import sys
import tarfile
import threading
import time
import zlib

LOG_LOCK = threading.Lock()
STALL_SECONDS = 30
TRICKLE_SECONDS = 10
# Starts like an ONNX model (the ir_version field), so a generated model file passes that check.
GENERATED_BLOCK = b"\x08\x08" + random.Random(7).randbytes((1 << 20) - 2)


def log(path, line):
    with LOG_LOCK, open(path, "a", encoding="utf-8") as out:
        out.write(line + "\n")


def make_certificates(state, names):
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    ca_key, ca_cert = os.path.join(state, "ca.key"), os.path.join(state, "ca.pem")
    key, csr, cert = (os.path.join(state, n) for n in ("server.key", "server.csr", "server.pem"))
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", ca_key, "-out", ca_cert, "-days", "2",
            "-subj", "/CN=Sorvantel Test CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    openssl("req", "-new", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=localhost")
    extensions = os.path.join(state, "server.ext")
    alt = ",".join(["IP:127.0.0.1"] + [f"DNS:{n}" for n in names])
    with open(extensions, "w", encoding="utf-8") as out:
        out.write(f"subjectAltName={alt}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-CAcreateserial",
            "-out", cert, "-days", "2", "-extfile", extensions)
    return cert, key


def generated_archive(size, member):
    """A .tar.gz with one file of `size` bytes at `member`, made while it is sent."""
    gzip = zlib.compressobj(0, zlib.DEFLATED, 31)  # stored blocks: as large as the data
    info = tarfile.TarInfo(member)
    info.size = size
    info.mtime = 1_000_000_000
    folder = tarfile.TarInfo(member.split("/")[0])
    folder.type = tarfile.DIRTYPE
    folder.mode = 0o755
    yield gzip.compress(folder.tobuf(format=tarfile.GNU_FORMAT) + info.tobuf(format=tarfile.GNU_FORMAT))
    left = size
    while left > 0:
        piece = GENERATED_BLOCK[: min(left, len(GENERATED_BLOCK))]
        left -= len(piece)
        yield gzip.compress(piece)
    padding = (512 - size % 512) % 512
    yield gzip.compress(b"\0" * (padding + 1024)) + gzip.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send_body(self, status, body, length=None, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def file(self, rest):
        path = os.path.join(self.server.root, rest)
        if not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def do_GET(self):
        log(self.server.requests_log, self.path)
        parts = self.path.lstrip("/").split("/")
        kind = parts[0]
        if kind == "status":  # /status/CODE
            code = int(parts[1])
            self.send_body(code, b"reply\n", 6)
        elif kind == "redirect":  # /redirect/N/REST: N redirects, then REST
            n, rest = int(parts[1]), "/".join(parts[2:])
            target = f"/redirect/{n - 1}/{rest}" if n > 1 else f"/{rest}"
            self.send_body(302, b"", 0, [("Location", target)])
        elif kind == "redirect-http":  # /redirect-http/REST: to the same path over plain http
            host = self.headers.get("Host", "localhost")
            self.send_body(302, b"", 0, [("Location", f"http://{host}/" + "/".join(parts[1:]))])
        elif kind in ("cut", "cut-unframed", "stall"):  # /KIND/BYTES/REST
            data = self.file("/".join(parts[2:]))
            sent = data[: int(parts[1])]
            self.send_body(200, sent, None if kind == "cut-unframed" else len(data))
            self.wfile.flush()
            if kind == "stall":
                time.sleep(STALL_SECONDS)
        elif kind == "trickle":  # /trickle/BYTES_PER_SECOND/REST, for at most TRICKLE_SECONDS
            data = self.file("/".join(parts[2:]))
            self.send_body(200, b"", len(data))
            pause = 1 / int(parts[1])
            end = time.monotonic() + TRICKLE_SECONDS
            for i in range(len(data)):
                if time.monotonic() > end:
                    break
                self.wfile.write(data[i:i + 1])
                self.wfile.flush()
                time.sleep(pause)
        elif kind == "generated":  # /generated/BYTES/FOLDER/FILE
            self.send_response(200)
            self.end_headers()
            for piece in generated_archive(int(parts[1]), "/".join(parts[2:])):
                self.wfile.write(piece)
        else:
            data = self.file(self.path.lstrip("/"))
            if data is None:
                self.send_body(404, b"not found\n", 10)
            else:
                self.send_body(200, data, len(data))


class TlsServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, context, **kwargs):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = context
        self.__dict__.update(kwargs)

    def get_request(self):
        sock, address = self.socket.accept()
        # The handshake runs on the handler's thread, so a client that never
        # finishes it cannot block the server.
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        pass  # refused handshakes and broken connections are what some tests are about


class ProxyHandler(socketserver.BaseRequestHandler):
    def handle(self):
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = self.request.recv(4096)
            if not chunk:
                return
            request += chunk
        line = request.split(b"\r\n", 1)[0].decode("latin-1")
        log(self.server.proxy_log, line)
        if not line.startswith("CONNECT "):
            self.request.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return
        upstream = socket.create_connection(("127.0.0.1", self.server.https_port))
        self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        ends = [self.request, upstream]
        try:
            while True:
                readable, _, _ = select.select(ends, [], [])
                for end in readable:
                    data = end.recv(65536)
                    if not data:
                        return
                    (upstream if end is self.request else self.request).sendall(data)
        finally:
            upstream.close()


class ProxyServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--state", required=True)
    parser.add_argument("--names", default="localhost")
    args = parser.parse_args()

    cert, key = make_certificates(args.state, args.names.split(","))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)

    server = TlsServer(context, root=args.root, requests_log=os.path.join(args.state, "requests.log"))
    proxy = ProxyServer(("127.0.0.1", 0), ProxyHandler)
    proxy.https_port = server.server_address[1]
    proxy.proxy_log = os.path.join(args.state, "proxy.log")
    for s in (server, proxy):
        threading.Thread(target=s.serve_forever, daemon=True).start()

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print(server.server_address[1], proxy.server_address[1], flush=True)
    while True:
        signal.pause()


if __name__ == "__main__":
    main()
