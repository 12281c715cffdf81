#!/usr/bin/env python3
"""A loopback HTTP/1.1 file server for the window tests, `make run` and the benchmarks.

It serves the files under --root as a content server would: GET and HEAD on keep-alive
connections, Content-Length, "Accept-Ranges: bytes", single byte ranges ("a-b", "a-", "-n")
answered with 206 and Content-Range, 416 for a range that starts past the end, and ETag,
Last-Modified and If-Range validators. A request with several ranges, or a Range header it
cannot read, gets the whole file (200), as the standard allows.

--rate caps each connection on its own (MiB/s), so n parallel connections together can reach
n times the rate. --latency-ms waits that long before each answer. Bodies go out with
sendfile, with no copy through this process. The server binds only a loopback address and ends
by itself after --max-seconds. With --log each answer is a line on standard error:
    127.0.0.1 "GET /pack.zip HTTP/1.1" 206 bytes=0-1023

    tools/file_server.py --root www --port 0 --port-file www.port --rate 25 --latency-ms 20
"""
import argparse
import email.utils
import http.server
import ipaddress
import os
import posixpath
import re
import signal
import socket
import sys
import threading
import time
import urllib.parse

MIB = 1024 * 1024
# The largest piece handed to sendfile at once; throttled connections send smaller ones.
MAX_PIECE = 8 * MIB
RANGE_PATTERN = re.compile(r"bytes\s*=\s*([0-9]*)\s*-\s*([0-9]*)", re.IGNORECASE)


class RangeError(Exception):
    """The range starts past the end of the file: 416."""


def parse_range(header, size):
    """The (first, last) bytes, both inclusive, that a Range header asks for in a file of
    `size` bytes; None when the whole file is to be sent. Raises RangeError when the range
    cannot be satisfied."""
    if header is None:
        return None
    match = RANGE_PATTERN.fullmatch(header.strip())
    if match is None:
        return None  # another unit, several ranges, or a form this server does not read
    first_text, last_text = match.groups()
    if first_text == "":
        if last_text == "":
            return None
        suffix = int(last_text)
        if suffix == 0 or size == 0:
            raise RangeError()
        return max(size - suffix, 0), size - 1
    first = int(first_text)
    if last_text and int(last_text) < first:
        return None  # not a valid range
    if first >= size:
        raise RangeError()
    last = int(last_text) if last_text else size - 1
    return first, min(last, size - 1)


class Pacer:
    """A token bucket for one connection: `take(n)` returns once n more bytes may go out at
    `rate` bytes per second. The bucket holds at most `burst` bytes."""

    def __init__(self, rate, burst):
        self.rate = rate
        self.burst = burst
        self.tokens = burst
        self.stamp = time.monotonic()

    def take(self, n):
        while True:
            now = time.monotonic()
            self.tokens = min(self.burst, self.tokens + (now - self.stamp) * self.rate)
            self.stamp = now
            if self.tokens >= n:
                self.tokens -= n
                return
            time.sleep((n - self.tokens) / self.rate)


class FileHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "veltrane-file-server"

    def version_string(self):
        return self.server_version

    def setup(self):
        super().setup()
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        rate = self.server.rate
        if rate:
            # Pieces of about a hundredth of a second keep the pace even.
            self.piece = int(min(max(rate / 100, 16 * 1024), 1 * MIB))
            self.pacer = Pacer(rate, self.piece)
        else:
            self.piece = MAX_PIECE
            self.pacer = None

    def do_GET(self):
        self.answer(send_body=True)

    def do_HEAD(self):
        self.answer(send_body=False)

    def log_message(self, format, *args):
        pass  # answers are logged by log_answer

    def log_answer(self, status, detail):
        if self.server.log:
            sys.stderr.write(f'{self.client_address[0]} "{self.requestline}" {status} {detail}\n')
            sys.stderr.flush()

    def local_file(self):
        """The file under the root that the request names, or None. A link that leads out of
        the root names nothing."""
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        # Dot segments resolve as in a URL: ".." never climbs above "/".
        parts = [p for p in posixpath.normpath("/" + path).split("/") if p]
        root = self.server.root
        candidate = os.path.realpath(os.path.join(root, *parts))
        if os.path.commonpath([root, candidate]) != root or not os.path.isfile(candidate):
            return None
        return candidate

    def short_answer(self, status, text, headers=()):
        body = text.encode() + b"\n"
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)
        self.log_answer(status, "-")

    def answer(self, send_body):
        if self.server.latency:
            time.sleep(self.server.latency)
        path = self.local_file()
        if path is None:
            return self.short_answer(404, "Not found")
        try:
            f = open(path, "rb")
        except OSError:
            return self.short_answer(403, "Forbidden")
        with f:
            info = os.fstat(f.fileno())
            size = info.st_size
            etag = f'"{info.st_ino:x}-{size:x}-{info.st_mtime_ns:x}"'
            modified = email.utils.formatdate(info.st_mtime, usegmt=True)
            try:
                wanted = parse_range(self.headers.get("Range"), size)
            except RangeError:
                return self.short_answer(416, "Range not satisfiable",
                                         [("Content-Range", f"bytes */{size}"),
                                          ("Accept-Ranges", "bytes")])
            if_range = self.headers.get("If-Range")
            if wanted is not None and if_range is not None and if_range.strip() not in (
                    etag, modified):
                wanted = None  # the file changed since the client's first part: all of it
            first, last = wanted if wanted is not None else (0, size - 1)
            length = last - first + 1
            status = 206 if wanted is not None else 200
            self.send_response(status)
            self.send_header("Content-Type", "application/zip" if path.endswith(".zip")
                             else "application/octet-stream")
            self.send_header("Content-Length", str(length))
            self.send_header("Accept-Ranges", "bytes")
            self.send_header("ETag", etag)
            self.send_header("Last-Modified", modified)
            if status == 206:
                self.send_header("Content-Range", f"bytes {first}-{last}/{size}")
            self.end_headers()
            self.log_answer(status, f"bytes={first}-{last}" if status == 206 else str(length))
            if send_body and length > 0:
                self.send_file(f, first, length)

    def send_file(self, f, offset, count):
        self.wfile.flush()
        out = self.connection.fileno()
        try:
            while count > 0:
                piece = min(count, self.piece)
                if self.pacer:
                    self.pacer.take(piece)
                while piece > 0:
                    sent = os.sendfile(out, f.fileno(), offset, piece)
                    if sent == 0:
                        raise ConnectionError("the file ended early")
                    offset += sent
                    piece -= sent
                    count -= sent
        except OSError:
            self.close_connection = True  # the client went away


class LoopbackServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], OSError):
            super().handle_error(request, client_address)


def write_port_file(path, port):
    """Writes the port so that a reader never sees a half-written file."""
    part = f"{path}.{os.getpid()}.part"
    with open(part, "w") as f:
        f.write(f"{port}\n")
    os.replace(part, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=".", help="the folder to serve")
    parser.add_argument("--bind", default="127.0.0.1", help="a loopback address")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--port-file", help="where to write the port once it listens")
    parser.add_argument("--rate", type=float, default=0, help="MiB/s per connection, 0: no cap")
    parser.add_argument("--latency-ms", type=float, default=0, help="wait before each answer")
    parser.add_argument("--max-seconds", type=float, default=3600, help="end after this long")
    parser.add_argument("--log", action="store_true", help="a line per answer on stderr")
    args = parser.parse_args()

    try:
        loopback = ipaddress.ip_address(args.bind).is_loopback
    except ValueError:
        loopback = False
    if not loopback:
        sys.exit(f"file_server.py: {args.bind} is not a loopback address; refusing to bind it")
    if args.rate < 0 or args.latency_ms < 0 or args.max_seconds <= 0:
        sys.exit("file_server.py: --rate and --latency-ms must be >= 0, --max-seconds > 0")
    LoopbackServer.address_family = (socket.AF_INET6 if ":" in args.bind else socket.AF_INET)
    server = LoopbackServer((args.bind, args.port), FileHandler)
    server.root = os.path.realpath(args.root)
    server.rate = args.rate * MIB
    server.latency = args.latency_ms / 1000
    server.log = args.log
    port = server.server_address[1]
    if args.port_file:
        write_port_file(args.port_file, port)
    print(f"file_server.py: serving {server.root} on {args.bind}:{port} for at most "
          f"{args.max_seconds:g} s", file=sys.stderr, flush=True)

    def stop(*_):
        threading.Thread(target=server.shutdown, daemon=True).start()

    timer = threading.Timer(args.max_seconds, stop)
    timer.daemon = True
    timer.start()
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    try:
        server.serve_forever(poll_interval=0.1)
    finally:
        timer.cancel()
        server.server_close()


if __name__ == "__main__":
    main()
