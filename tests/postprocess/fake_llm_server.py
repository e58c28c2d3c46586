#!/usr/bin/env python3
"""A stand-in for the local language-model server in tests.

Listens on an ephemeral loopback port (printed as the first line of standard
output), answers every request with the one reply given on the command line,
and appends what it was sent to a record file, one JSON object per request.
"""
import argparse
import http.server
import json
import sys
import time


def reply_body(args):
    if args.body_size is None:
        return args.body.encode("utf-8", "surrogateescape")
    # Valid JSON of exactly the asked size that names one model.
    head, tail = b'{"models":[{"name":"big"}],"pad":"', b'"}'
    return head + b"x" * (args.body_size - len(head) - len(tail)) + tail


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--record", required=True)
    parser.add_argument("--status", type=int, default=200)
    parser.add_argument("--delay", type=float, default=0.0)
    parser.add_argument("--body", default="")
    parser.add_argument("--body-size", type=int)
    parser.add_argument("--chunked", action="store_true")
    parser.add_argument("--location")
    args = parser.parse_args()
    body = reply_body(args)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *_):
            pass

        def answer(self):
            length = int(self.headers.get("Content-Length") or 0)
            sent = self.rfile.read(length) if length else b""
            with open(args.record, "a", encoding="utf-8") as record:
                record.write(json.dumps({
                    "method": self.command,
                    "path": self.path,
                    "content_type": self.headers.get("Content-Type"),
                    "body": sent.decode("utf-8", "replace"),
                }) + "\n")
            time.sleep(args.delay)
            try:
                self.send_response(args.status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Connection", "close")
                if args.location:
                    self.send_header("Location", args.location)
                if args.chunked:
                    self.send_header("Transfer-Encoding", "chunked")
                    self.end_headers()
                    step = 65536
                    for start in range(0, len(body), step):
                        piece = body[start:start + step]
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                    self.wfile.write(b"0\r\n\r\n")
                else:
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the client gave up first

        do_GET = answer
        do_POST = answer

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
