#!/usr/bin/env python3
"""HTTPS test server for the model download tests, on 127.0.0.1 only.

Makes its own certificate authority and server certificate with the openssl
command, then serves files from --root and a few behaviours chosen by the
path (see Handler.do_GET). Also runs a CONNECT proxy that tunnels every
connection to the HTTPS server. Prints "HTTPS_PORT PROXY_PORT" on one line
once both listen, logs each request path to STATE/requests.log and each
CONNECT target to STATE/proxy.log, and runs until it is terminated.

A test under Wine cannot start a Linux program and stop it again, so
"--launcher" runs in the background instead (started and stopped by CTest
fixtures, see tests/models/CMakeLists.txt): each connection to it sends one
line of JSON {"root", "state", "names"} with folders inside --allow, gets
"HTTPS_PORT PROXY_PORT" back, and its servers stop when it closes.
"""

import argparse
import http.server
import json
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
TRICKLE_SECONDS = 60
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
    # RSA: Wine's Schannel now and then refuses a valid ECDSA signature.
    key_options = ["-newkey", "rsa:2048", "-nodes"]
    openssl("req", "-x509", *key_options, "-keyout", ca_key, "-out", ca_cert, "-days", "2",
            "-subj", "/CN=Sorvantel Test CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    openssl("req", "-new", *key_options, "-keyout", key, "-out", csr, "-subj", "/CN=localhost")
    extensions = os.path.join(state, "server.ext")
    alt = ",".join(["IP:127.0.0.1"] + [f"DNS:{n}" for n in names])
    with open(extensions, "w", encoding="utf-8") as out:
        out.write(f"subjectAltName={alt}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-CAcreateserial",
            "-out", cert, "-days", "2", "-extfile", extensions)
    return cert, key


def generated_file(size):
    """`size` bytes that start like an ONNX model, made while they are sent."""
    left = size
    while left > 0:
        piece = GENERATED_BLOCK[: min(left, len(GENERATED_BLOCK))]
        left -= len(piece)
        yield piece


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
    for piece in generated_file(size):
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

    def send_chunked(self, pieces):
        # Chunked, so the body's end is in the reply: Schannel takes a body
        # that ends with the connection for a broken one.
        self.protocol_version = "HTTP/1.1"
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Connection", "close")
        self.end_headers()
        for piece in pieces:
            if piece:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
        self.wfile.write(b"0\r\n\r\n")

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
        elif kind == "trickle":  # /trickle/BYTES_PER_SECOND/REST
            # Until the client gives up, or at most TRICKLE_SECONDS: a body
            # that is far from complete by then shows that the client gave up.
            data = self.file("/".join(parts[2:]))
            self.send_body(200, b"", len(data))
            pause = 1 / int(parts[1])
            end = time.monotonic() + TRICKLE_SECONDS
            for i in range(len(data)):
                if time.monotonic() > end:
                    break
                try:
                    self.wfile.write(data[i:i + 1])
                    self.wfile.flush()
                except OSError:
                    return
                time.sleep(pause)
        elif kind == "generated-file":  # /generated-file/BYTES: a model file of that size
            self.send_chunked(generated_file(int(parts[1])))
        elif kind == "generated":  # /generated/BYTES/FOLDER/FILE
            self.send_chunked(generated_archive(int(parts[1]), "/".join(parts[2:])))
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


def start_servers(root, state, names):
    """The HTTPS server and its proxy, serving on threads of their own."""
    cert, key = make_certificates(state, names)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)

    server = TlsServer(context, root=root, requests_log=os.path.join(state, "requests.log"))
    proxy = ProxyServer(("127.0.0.1", 0), ProxyHandler)
    proxy.https_port = server.server_address[1]
    proxy.proxy_log = os.path.join(state, "proxy.log")
    for s in (server, proxy):
        threading.Thread(target=s.serve_forever, daemon=True).start()
    return server, proxy


NAME_CHARACTERS = set("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-")
LAUNCHER_IDLE_SECONDS = 30 * 60


class LauncherHandler(socketserver.StreamRequestHandler):
    """One connection: one pair of servers, for as long as it stays open."""

    def handle(self):
        self.server.touch()
        try:
            request = json.loads(self.rfile.readline())
            folders = [os.path.realpath(request[k]) for k in ("root", "state")]
            names = request["names"].split(",")
        except (ValueError, KeyError, TypeError, AttributeError):
            return
        # Certificates and logs are written only into the tests' own folders.
        allowed = self.server.allowed + os.sep
        if not all(f.startswith(allowed) and os.path.isdir(f) for f in folders):
            return
        if not all(n and set(n) <= NAME_CHARACTERS for n in names):
            return
        servers = start_servers(*folders, names)
        try:
            self.wfile.write(f"{servers[0].server_address[1]} {servers[1].server_address[1]}\n".encode())
            self.wfile.flush()
            while self.rfile.read(4096):
                pass
        finally:
            for s in servers:
                s.shutdown()
                s.server_close()
            self.server.touch()


class Launcher(socketserver.ThreadingTCPServer):
    daemon_threads = True

    def __init__(self, allowed):
        super().__init__(("127.0.0.1", 0), LauncherHandler)
        self.allowed = os.path.realpath(allowed)
        self.last_use = time.monotonic()

    def touch(self):
        self.last_use = time.monotonic()

    def handle_error(self, request, client_address):
        pass


def run_launcher(port_file, pid_file, allowed):
    """Forks the launcher into the background; returns once it listens."""
    launcher = Launcher(allowed)
    with open(port_file + ".new", "w", encoding="utf-8") as out:
        out.write(f"{launcher.server_address[1]}\n")
    os.replace(port_file + ".new", port_file)
    child = os.fork()
    if child != 0:
        with open(pid_file, "w", encoding="utf-8") as out:
            out.write(f"{child}\n")
        os._exit(0)
    os.setsid()
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    threading.Thread(target=launcher.serve_forever, daemon=True).start()
    # Should the stopping fixture never run, the launcher ends by itself.
    while time.monotonic() - launcher.last_use < LAUNCHER_IDLE_SECONDS:
        time.sleep(10)


def stop_launcher(pid_file):
    try:
        with open(pid_file, encoding="utf-8") as f:
            os.kill(int(f.read()), signal.SIGTERM)
    except (OSError, ValueError):
        pass
    try:
        os.remove(pid_file)
    except OSError:
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root")
    parser.add_argument("--state")
    parser.add_argument("--names", default="localhost")
    parser.add_argument("--launcher", metavar="PORT_FILE", help="run the launcher in the background")
    parser.add_argument("--stop-launcher", action="store_true")
    parser.add_argument("--pid-file")
    parser.add_argument("--allow", help="the folder that holds every root and state folder")
    args = parser.parse_args()

    if args.stop_launcher:
        stop_launcher(args.pid_file)
        return
    if args.launcher:
        run_launcher(args.launcher, args.pid_file, args.allow)
        return

    server, proxy = start_servers(args.root, args.state, args.names.split(","))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print(server.server_address[1], proxy.server_address[1], flush=True)
    while True:
        signal.pause()


if __name__ == "__main__":
    main()
